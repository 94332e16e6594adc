#pragma once
#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace win::detail {

// One window message on the wire between processes: a fixed 48-byte little-endian record.
// Anything that is not exactly a frame this code writes is rejected, so a stray or hostile
// peer can only get its connection dropped.
struct WindowMessageFrame {
    enum Kind : quint16 { Post = 1, Send = 2, Reply = 3, Activate = 4 };
    enum Status : quint32 { NotDelivered = 0, Delivered = 1 }; // meaningful in replies only

    static constexpr int Size = 48;

    Kind kind = Post;
    quint32 serial = 0; // a reply carries the serial of its send
    quint32 status = NotDelivered;
    quint64 handle = 0;
    quint32 message = 0;
    quint64 wParam = 0;
    qint64 lParam = 0; // the handler's result in a reply

    QByteArray encode() const;
    // nullopt with the reason in *error when bytes are not a valid frame.
    static std::optional<WindowMessageFrame> decode(const QByteArray &bytes, QString *error);
};

} // namespace win::detail
