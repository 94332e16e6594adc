#pragma once
#include <QByteArray>
#include <QString>
#include <cstdint>

// RFC 1321 digest. The digest is taken on a copy of the running state, so it can be asked
// for at any point and more data continues the same message.
class MD5 {
public:
    explicit MD5(const QByteArray &text = {});

    void AddData(const char *data, unsigned length);
    // 32 lowercase hexadecimal digits of every byte taken in so far.
    QByteArray HexDigest();

private:
    void transform(const unsigned char *block);

    uint32_t m_state[4];
    uint32_t m_count[2] = {0, 0}; // bits taken in, low word first
    unsigned char m_buffer[64] = {};
    unsigned char m_digest[16] = {};
    bool m_current = false;
};

// HexDigest of the whole file read in 1024-byte blocks; empty when the file cannot be
// opened or a read fails, so a comparison with an expected digest fails.
QByteArray MD5OfFile(const QString &path);
