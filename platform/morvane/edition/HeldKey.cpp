/*
 * Holds the name of one pressed key and polls the X server every 250 ms until the key is up, so
 * the name clears even without a release call.
 */
#include "HeldKey.h"

#include <QX11Info>
#include <cstdlib>
#include <xcb/xcb.h>

namespace {
const int kCheckMs = 250;
const int kChecksWithoutX = 6; // 1.5 s
} // namespace

HeldKey::HeldKey(QObject *parent) : QObject(parent) {
    m_check.setInterval(kCheckMs);
    connect(&m_check, &QTimer::timeout, this, [this] {
        if (!stillDown())
            release();
    });
}

void HeldKey::press(const QString &name, quint32 keycode) {
    m_name = name;
    m_keycode = keycode;
    m_checksWithoutX = 0;
    m_check.start();
    emit changed();
}

void HeldKey::release() {
    m_check.stop();
    // A release with no key held stops the timer but emits nothing.
    if (m_name.isEmpty())
        return;
    m_name.clear();
    emit changed();
}

bool HeldKey::stillDown() {
    xcb_connection_t *c = QX11Info::isPlatformX11() ? QX11Info::connection() : nullptr;
    // Here polls 1 to 5 return true and the sixth ends the hint.
    if (!c || m_keycode == 0 || m_keycode > 255)
        return ++m_checksWithoutX < kChecksWithoutX;
    xcb_query_keymap_reply_t *reply = xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr);
    if (!reply)
        return false;
    // One bit per key code: code 38 is bit 6 of byte 4.
    const bool down = reply->keys[m_keycode / 8] & (1 << (m_keycode % 8));
    std::free(reply);
    return down;
}
