// VM-Quit.exe: stops the edition's front end (and with it the VM). Exit code 0 when it is gone.
#include "EditionState.h"
#include "Morvane.h"
#include "TestControl.h"
#include "VmController.h"

#include <QCoreApplication>
#include <optional>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    TestControl &control = TestControl::instance();
    control.trace(QStringLiteral("tool"), QStringLiteral("VM-Quit.exe"));
    if (const std::optional<int> scripted = control.nextResult(QStringLiteral("VM-Quit")))
        return *scripted;
    EditionState state;
    return VmController(state).shutdown() == morvane::Ok ? 0 : 1;
}
