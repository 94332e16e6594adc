#include "PlayerTestMain.h"

#include "EmulatorSession.h"
#include "PrivateDisplay.h"

#include <QApplication>
#include <QDir>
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
        // The program folder is the test's own: what a run cut short left there (the editor's
        // keymap.db, a game's icon) would be there before the test makes it.
        for (const char *state : {"PlayerData", "icon"})
            QDir(QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(state)).removeRecursively();
        const std::unique_ptr<QObject> test = make(folder.path());
        result = QTest::qExec(test.get(), argc, argv);
    }
    PrivateDisplay::setCurrent(nullptr);
    return result;
}
