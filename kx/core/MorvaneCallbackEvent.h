#pragma once
#include <morvane/Morvane.h>

#include <QEvent>
#include <QString>

class QObject;

// Completions the emulator access library reports through its callback.
using MorvaneEventType = morvane::Event;

// One completion, posted from the library's thread to the main window. For LaunchAppDone with
// code 0 the launched package name is copied into packageName (the library's buffer is gone
// once the callback returns); otherwise data is the pointer the library gave, unowned.
class MorvaneCallbackEvent : public QEvent {
public:
    MorvaneCallbackEvent(int eventType, int code, void *data, const QString &packageName = QString());

    // The custom event type, registered when the program loads.
    static QEvent::Type registeredType();

    const int eventType;
    const int code;
    void *const data;
    const QString packageName;
};

// Where onMorvaneEvent posts: the main window, set before the callback is registered and
// cleared when the window goes. Thread-safe.
void setMorvaneEventReceiver(QObject *receiver);
QObject *morvaneEventReceiver();

// The library's callback; runs on the library's threads and only posts events.
extern "C" void onMorvaneEvent(int eventType, int code, char *data);
void postMorvaneEvent(int eventType, int code, char *data);

// Pace the player side bar's shake and back buttons. GUI thread only.
extern bool shakeReady;
extern bool goBackReady;
