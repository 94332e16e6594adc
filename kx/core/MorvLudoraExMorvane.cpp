// The hall's side of the emulator access library: binding and event dispatch.
#include "MorvLudoraEx.h"

#include "MorvaneApi.h"
#include "MorvaneCallbackEvent.h"

#include <QtDebug>

// Binds the emulator library and turns its events into calls on the hall. The library is loaded
// with onMorvaneEvent as its callback, and dispatchMorvaneEvent picks the handler by event type,
// passing on the result code and, where needed, the context and package name.
void MorvLudoraEx::loadMorvane() {
    if (MorvaneApi::instance().load(m_programDir + QStringLiteral("/libMorvane.so"), onMorvaneEvent))
        qDebug("[pellam]: loadlibrary Morvane ok! ");
}

void MorvLudoraEx::dispatchMorvaneEvent(QEvent *event) {
    // The cast is unchecked, so only MorvaneCallbackEvent objects may be passed in.
    auto *e = static_cast<MorvaneCallbackEvent *>(event);
    switch (e->eventType) {
    case morvane::InstallApkDone:
        OnInstallApkDone(e->code, e->data);
        break;
    case morvane::UninstallApkDone:
        OnUninstallApkDone(e->code, e->data);
        break;
    case morvane::LaunchVmDone:
        OnLaunchVmDone(e->code);
        break;
    case morvane::ShutdownVmDone:
        onShutdownVmDone(e->code);
        break;
    case morvane::LaunchAppDone:
        OnLaunchAppDone(e->code, e->data, e->packageName);
        break;
    case morvane::StopAppDone:
        OnStopApp();
        break;
    case morvane::InstallEmulatorDone:
        onInstallVmDone(e->code);
        shakeReady = true;
        goBackReady = true;
        break;
    case morvane::ShakeDone:
        // A finished shake frees both actions, a finished go-back only its own.
        shakeReady = true;
        goBackReady = true;
        break;
    case morvane::GoBackDone:
        goBackReady = true;
        break;
    default:
        break;
    }
    event->accept();
}
