// VM-DeployTool_Uninstaller.exe -f: removes the edition (front end stopped, files, registry
// keys, emulator data). Exit code 0 on success, 1 on failure, 2 without "-f".
#include "EditionState.h"
#include "EmulatorInstaller.h"
#include "TestControl.h"
#include "VmController.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <optional>

// Works in a fixed order: trace, check the switch, take a scripted result, stop the front end,
// uninstall. The trace comes first so that a call refused with 2 is recorded too.
int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    TestControl &control = TestControl::instance();
    const QStringList args = app.arguments().mid(1);
    control.trace(QStringLiteral("tool"), QStringLiteral("VM-DeployTool_Uninstaller.exe"),
                  {{QStringLiteral("args"), QJsonArray::fromStringList(args)}});
    // Either spelling counts, in any case and at any position among the arguments.
    const bool force = args.contains(QStringLiteral("-f"), Qt::CaseInsensitive) ||
                       args.contains(QStringLiteral("/f"), Qt::CaseInsensitive);
    if (!force) {
        std::fprintf(stderr, "usage: VM-DeployTool_Uninstaller.exe -f\n");
        return 2;
    }
    // A scripted result other than 0 ends the run before anything is stopped or removed; a
    // scripted 0 goes on to the real removal.
    if (const std::optional<int> scripted = control.nextResult(QStringLiteral("VM-DeployTool_Uninstaller"));
        scripted && *scripted != 0)
        return *scripted;
    EditionState state;
    VmController(state).shutdown();
    QString error;
    if (!EmulatorInstaller::uninstall(&error)) {
        std::fprintf(stderr, "VM-DeployTool_Uninstaller: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
