#include "PlayerTestMain.h"

#include "EmulatorSession.h"
#include "PrivateDisplay.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>

int runPlayerTest(int argc, char **argv, const std::function<std::unique_ptr<QObject>(const QString &folder)> &make) {
    PrivateDisplay display;
    if (!display.start()) {
        std::fprintf(stderr, "private display: %s\n", qPrintable(display.error()));
        return 1;
    }
    display.exportToEnvironment();
    PrivateDisplay::setCurrent(&display);
    QTemporaryDir folder;
    EmulatorSession::prepareEnvironment(folder.path());
    int result = 0;
    {
        QApplication app(argc, argv);
        const std::unique_ptr<QObject> test = make(folder.path());
        result = QTest::qExec(test.get(), argc, argv);
    }
    PrivateDisplay::setCurrent(nullptr);
    return result;
}
