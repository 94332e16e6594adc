// The hall's side of the emulator access library: binding and event dispatch.
#include "MorvLudoraEx.h"

#include "MorvaneApi.h"
#include "MorvaneCallbackEvent.h"

#include <QCoreApplication>
#include <QTimer>
#include <QtDebug>

void MorvLudoraEx::loadMorvane() {
    if (MorvaneApi::instance().load(m_programDir + QStringLiteral("/libMorvane.so"), onMorvaneEvent))
        qDebug("[pellam]: loadlibrary Morvane ok! ");
}

void MorvLudoraEx::dispatchMorvaneEvent(QEvent *event) {
    auto *e = static_cast<MorvaneCallbackEvent *>(event);
    switch (e->eventType) {
    case morvane::ShutdownVmDone:
        onShutdownVmDone(e->code);
        break;
    case morvane::InstallEmulatorDone:
        shakeReady = true;
        goBackReady = true;
        break;
    case morvane::ShakeDone:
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

void MorvLudoraEx::onShutdownVmDone(int code) {
    qDebug("[Morv]: shutdown vm code:%d", code);
    if (quitting) {
        if (shutdownWait)
            shutdownWait->stop();
        QCoreApplication::quit();
        return;
    }
}

void MorvLudoraEx::checkEnv() {
    if (MorvaneApi::instance().netFxInstalled())
        MorvaneApi::instance().shutdownVm();
}
