// The background upgrade check through libHalvex.so.
#include "MorvLudoraEx.h"

#include <Halvex.h>

#include <QCoreApplication>
#include <QLibrary>
#include <QtDebug>
#include <cerrno>

namespace {
const char *const kAppId = "TOPXUR";
decltype(&::CallMenu) callMenu = nullptr;

// The installed version, as KX.exe carries it in its file version (main() sets it).
QByteArray installedVersion() {
    return QCoreApplication::applicationVersion().toLatin1();
}
} // namespace

void MorvLudoraEx::loadHalvex() {
    // Stays loaded: its thread calls back at any time.
    auto *library = new QLibrary(m_programDir + QStringLiteral("/libHalvex.so"), this);
    decltype(&::CallFirstRun) callFirstRun = nullptr;
    if (library->load()) {
        qDebug("loadlibrary Halvex ok! ");
        callMenu = reinterpret_cast<decltype(callMenu)>(library->resolve("CallMenu"));
        callFirstRun = reinterpret_cast<decltype(callFirstRun)>(library->resolve("CallFirstRun"));
    } else {
        const int error = errno;
        qWarning("Halvex load failed! error:%d", error);
        qDebug().noquote() << library->errorString();
    }
    // May end the process when an updater already runs.
    if (callFirstRun)
        callFirstRun(installedVersion().constData(), kAppId, &MorvLudoraEx::onUpgradeChecked, this);
}

int32_t MorvLudoraEx::onUpgradeChecked(UpgradeResult *result) {
    const int type = result ? result->upgradeType : -1;
    if (type == 1) {
        if (callMenu)
            callMenu(installedVersion().constData(), kAppId);
    } else if (type == 2) {
        // Answers, not failures: kept for the log file, out of the terminal.
        qDebug("There is a update,upCode:2");
    } else {
        qDebug("No detected update,upCode:%d", type);
    }
    return 0;
}
