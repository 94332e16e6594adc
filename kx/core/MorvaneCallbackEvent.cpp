/*
 * Carries the library's callbacks from whatever thread they arrive on to the receiver's thread, as
 * posted Qt events. The receiver pointer is shared between threads and is read and changed under
 * one mutex. With no receiver set, events are dropped.
 */
#include "MorvaneCallbackEvent.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QtDebug>
#include <cstring>

bool shakeReady = true;
bool goBackReady = true;

namespace {
const QEvent::Type kEventType = QEvent::Type(QEvent::registerEventType());
// Guards the receiver so that a callback never posts to a window that is being destroyed.
QMutex receiverMutex;
QObject *eventReceiver = nullptr;

// Package names are at most a buffer of the library's; never read past it.
constexpr std::size_t kMaxPackageText = 256;
} // namespace

MorvaneCallbackEvent::MorvaneCallbackEvent(int eventType, int code, void *data, const QString &packageName)
    : QEvent(kEventType), eventType(eventType), code(code), data(data), packageName(packageName) {}

QEvent::Type MorvaneCallbackEvent::registeredType() {
    return kEventType;
}

void setMorvaneEventReceiver(QObject *receiver) {
    // Once a call with null returns, no post to the former receiver is under way or can begin.
    QMutexLocker lock(&receiverMutex);
    eventReceiver = receiver;
}

QObject *morvaneEventReceiver() {
    QMutexLocker lock(&receiverMutex);
    return eventReceiver;
}

void postMorvaneEvent(int eventType, int code, char *data) {
    const bool launched = eventType == morvane::LaunchAppDone && code == 0;
    QString name;
    // The name is copied now, so the receiver need not rely on the buffer when the event is
    // delivered. Text without a NUL is cut at 256 bytes.
    if (launched && data)
        name = QString::fromLocal8Bit(data, int(strnlen(data, kMaxPackageText)));
    // Held across the post, which only queues the event and so does not wait for its handling.
    QMutexLocker lock(&receiverMutex);
    if (eventReceiver)
        QCoreApplication::postEvent(eventReceiver,
                                    new MorvaneCallbackEvent(eventType, code, launched ? nullptr : data, name));
}

extern "C" void onMorvaneEvent(int eventType, int code, char *data) {
    // Type 0 reports the initialisation and is not posted: a nonzero code is logged and zero
    // passes silently.
    if (eventType != 0) {
        postMorvaneEvent(eventType, code, data);
        return;
    }
    if (code != 0)
        qDebug("Emulator init fail : %d", code);
}
