// DotNet.exe: the stand-in of the .NET runtime installer the edition needs. Shows its progress,
// then marks the runtime installed. "/q" installs without a window. Exit code 0 on success.
#include "EditionState.h"
#include "TestControl.h"

#include <GoneWindowManager.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <optional>

namespace {

const int kDefaultInstallMs = 2500;

// The installation itself: false when it is scripted to fail or the flag cannot be written.
bool install() {
    if (const std::optional<int> scripted = TestControl::instance().nextResult(QStringLiteral("DotNet"));
        scripted && *scripted != 0)
        return false;
    EditionState state;
    return state.update([](EditionStateData &d) { d.netFx = true; });
}

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    GoneWindowManager::ignoreItsCheckWindow();
    TestControl &control = TestControl::instance();
    const QStringList args = app.arguments().mid(1);
    control.trace(QStringLiteral("tool"), QStringLiteral("DotNet.exe"),
                  {{QStringLiteral("args"), QJsonArray::fromStringList(args)}});
    const int durationMs = control.delayMs(QStringLiteral("DotNet"), kDefaultInstallMs);
    if (args.contains(QStringLiteral("/q"), Qt::CaseInsensitive) || args.contains(QStringLiteral("-q"))) {
        QThread::msleep(ulong(durationMs));
        return install() ? 0 : 1;
    }

    QWidget window;
    window.setWindowTitle(QStringLiteral("Microsoft .NET Framework 安装程序"));
    window.setFixedSize(420, 150);
    auto *layout = new QVBoxLayout(&window);
    auto *text = new QLabel(QStringLiteral("正在安装 .NET Framework，请稍候…"), &window);
    auto *bar = new QProgressBar(&window);
    bar->setRange(0, 100);
    layout->addWidget(text);
    layout->addWidget(bar);
    // Placed by itself: without a window manager, or under one that keeps a program's place,
    // it would open in the screen's corner.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        window.move(screen->availableGeometry().center() - window.rect().center());
    window.show();

    int result = 1;
    const int steps = 50;
    int step = 0;
    QTimer tick;
    tick.setInterval(qMax(1, durationMs / steps));
    QObject::connect(&tick, &QTimer::timeout, &window, [&] {
        // Counted here: a fresh bar reads -1, so adding to its value never reaches the end.
        bar->setValue(100 * ++step / steps);
        if (step < steps)
            return;
        tick.stop();
        result = install() ? 0 : 1;
        text->setText(result == 0 ? QStringLiteral("安装完成。") : QStringLiteral("安装失败。"));
        QTimer::singleShot(600, &app, &QApplication::quit);
    });
    tick.start();
    app.exec();
    return result;
}
