/*
 * Turns a window message into a fixed 48-byte little-endian record and back, so that sender and
 * receiver agree whatever their memory layout. encode() and decode() share one table of offsets
 * and must change together. encode() writes the fields as they stand; the checks are all in
 * decode(), which accepts a frame only when each of them passes.
 */
#include "WindowMessageFrame.h"

#include <QtEndian>

namespace win::detail {

namespace {
constexpr quint32 Magic = 0x4D57584B; // "KXWM"
constexpr quint16 Version = 1;

// Field offsets of the record.
enum Offset {
    // Each field lies at a multiple of its own width; the reserved four bytes bring wParam to
    // offset 32.
    MagicAt = 0,
    VersionAt = 4,
    KindAt = 6,
    SerialAt = 8,
    StatusAt = 12,
    HandleAt = 16,
    MessageAt = 24,
    ReservedAt = 28,
    WParamAt = 32,
    LParamAt = 40
};
static_assert(LParamAt + 8 == WindowMessageFrame::Size, "frame layout");

// T is named at each call and sets the width written, whatever the argument's type. The offset is
// not checked, so the array must already have its full size.
template <typename T> void put(QByteArray &bytes, int at, T value) {
    qToLittleEndian<T>(value, bytes.data() + at);
}

template <typename T> T get(const QByteArray &bytes, int at) {
    return qFromLittleEndian<T>(bytes.constData() + at);
}
} // namespace

QByteArray WindowMessageFrame::encode() const {
    // The zero fill also covers the reserved field, which decode() requires to be 0.
    QByteArray bytes(Size, '\0');
    put<quint32>(bytes, MagicAt, Magic);
    put<quint16>(bytes, VersionAt, Version);
    put<quint16>(bytes, KindAt, kind);
    put<quint32>(bytes, SerialAt, serial);
    put<quint32>(bytes, StatusAt, status);
    put<quint64>(bytes, HandleAt, handle);
    put<quint32>(bytes, MessageAt, message);
    put<quint64>(bytes, WParamAt, wParam);
    put<qint64>(bytes, LParamAt, lParam);
    return bytes;
}

std::optional<WindowMessageFrame> WindowMessageFrame::decode(const QByteArray &bytes, QString *error) {
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return std::optional<WindowMessageFrame>();
    };
    // Has to come first: get() reads without a bounds check.
    if (bytes.size() != Size)
        return fail(QStringLiteral("frame of %1 bytes, expected %2").arg(bytes.size()).arg(Size));
    if (get<quint32>(bytes, MagicAt) != Magic)
        return fail(QStringLiteral("bad frame magic"));
    if (get<quint16>(bytes, VersionAt) != Version)
        return fail(QStringLiteral("unknown frame version %1").arg(get<quint16>(bytes, VersionAt)));
    const quint16 kind = get<quint16>(bytes, KindAt);
    // Relies on Post being the lowest kind and Activate the highest; a kind added outside that
    // range would be refused.
    if (kind < Post || kind > Activate)
        return fail(QStringLiteral("unknown frame kind %1").arg(kind));
    if (get<quint32>(bytes, ReservedAt) != 0)
        return fail(QStringLiteral("reserved frame field not zero"));

    WindowMessageFrame frame;
    frame.kind = static_cast<Kind>(kind);
    frame.serial = get<quint32>(bytes, SerialAt);
    frame.status = get<quint32>(bytes, StatusAt);
    frame.handle = get<quint64>(bytes, HandleAt);
    frame.message = get<quint32>(bytes, MessageAt);
    frame.wParam = get<quint64>(bytes, WParamAt);
    frame.lParam = get<qint64>(bytes, LParamAt);
    if (frame.handle == 0)
        return fail(QStringLiteral("frame for window 0"));
    // Only a reply carries a status, from 0 up to Delivered; in other kinds it must be 0.
    if (frame.kind == Reply ? frame.status > Delivered : frame.status != 0)
        return fail(QStringLiteral("bad frame status %1").arg(frame.status));
    return frame;
}

} // namespace win::detail
