/*
 * Computes MD5 digests of data fed in pieces. AddData keeps the bit count in m_count and an
 * unfinished block in m_buffer, and passes each full 64 bytes to transform, which mixes them into
 * m_state. HexDigest pads the message in place, reads the result and then puts those three members
 * back, so that feeding can go on. MD5OfFile runs a whole file through one such object.
 */
#include "MD5.h"

#include <QFile>
#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// c must lie between 1 and 31, since a shift by 32 is undefined; the steps below use 4 to 23.
inline uint32_t rotl(uint32_t x, int c) {
    return (x << c) | (x >> (32 - c));
}
// Picks bit by bit: y where x has a 1, z where it has a 0.
inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) {
    return z ^ (x & (y ^ z));
}
// The same choice with z as the selector: x where z has a 1, otherwise y.
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) {
    return y ^ (z & (x ^ y));
}
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) {
    return x ^ y ^ z;
}
inline uint32_t I(uint32_t x, uint32_t y, uint32_t z) {
    return y ^ (x | ~z);
}

// Only the first argument is written. The calls rotate the order of the four variables instead of
// moving their values, so four steps update each of them once.
#define MD5_STEP(f, a, b, c, d, x, s, ac) a = b + rotl(a + f(b, c, d) + (x) + (ac), s)

// Built byte by byte, so neither the machine's byte order nor the alignment of p matters: 01 02 00
// 00 gives 513.
inline uint32_t loadLe(const unsigned char *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

MD5::MD5(const QByteArray &text) : m_state{0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u} {
    if (!text.isEmpty())
        AddData(text.constData(), unsigned(text.size()));
}

void MD5::AddData(const char *data, unsigned length) {
    // Drops the cached digest. HexDigest calls this method for its padding, so it may set the flag
    // only afterwards.
    m_current = false;
    const auto *input = reinterpret_cast<const unsigned char *>(data);
    // Bytes waiting in m_buffer: after 70 bytes the count is 560 bits, 560 >> 3 is 70, and the low
    // six bits leave 6.
    unsigned index = (m_count[0] >> 3) & 0x3F;
    const uint32_t bits = uint32_t(length) << 3;
    m_count[0] += bits;
    // An unsigned sum smaller than what was added has wrapped, so a carry goes into the high word.
    if (m_count[0] < bits)
        ++m_count[1];
    // The three top bits that the shift by 3 pushed out of the low word.
    m_count[1] += uint32_t(length) >> 29;

    const unsigned partLength = 64 - index;
    unsigned i = 0;
    // With 60 bytes waiting and 200 new ones, 4 complete the buffer, three blocks are taken
    // straight from the input at 4, 68 and 132, and the last 4 bytes go to the start of the
    // buffer.
    if (length >= partLength) {
        if (index) {
            std::memcpy(&m_buffer[index], input, partLength);
            transform(m_buffer);
            i = partLength;
            index = 0;
        }
        for (; i + 63 < length; i += 64)
            transform(&input[i]);
    }
    if (i < length)
        std::memcpy(&m_buffer[index], &input[i], length - i);
}

QByteArray MD5::HexDigest() {
    if (!m_current) {
        uint32_t savedState[4];
        uint32_t savedCount[2];
        unsigned char savedBuffer[64];
        std::memcpy(savedState, m_state, sizeof m_state);
        std::memcpy(savedCount, m_count, sizeof m_count);
        std::memcpy(savedBuffer, m_buffer, sizeof m_buffer);

        unsigned char lengthBytes[8];
        // Taken before the padding is added, because AddData counts those bytes as well. Low byte
        // first.
        for (int i = 0; i < 8; ++i)
            lengthBytes[i] = static_cast<unsigned char>(m_count[i / 4] >> ((i % 4) * 8));
        static const unsigned char padding[64] = {0x80};
        const unsigned index = (m_count[0] >> 3) & 0x3F;
        // Fills up to byte 56 of a block, leaving 8 for the length: 6 waiting bytes get 50, while
        // 60 get 60 and spill into another block. At least one byte is added, and at most 64, the
        // size of the array.
        AddData(reinterpret_cast<const char *>(padding), index < 56 ? 56 - index : 120 - index);
        AddData(reinterpret_cast<const char *>(lengthBytes), 8);
        for (int i = 0; i < 16; ++i)
            m_digest[i] = static_cast<unsigned char>(m_state[i / 4] >> ((i % 4) * 8));

        // Takes the padding back out, so that a later AddData continues the message itself.
        std::memcpy(m_state, savedState, sizeof m_state);
        std::memcpy(m_count, savedCount, sizeof m_count);
        std::memcpy(m_buffer, savedBuffer, sizeof m_buffer);
        // A repeated call without new data goes straight to formatting m_digest.
        m_current = true;
    }
    static const char hex[] = "0123456789abcdef";
    QByteArray text(32, '0');
    for (int i = 0; i < 16; ++i) {
        text[2 * i] = hex[m_digest[i] >> 4];
        text[2 * i + 1] = hex[m_digest[i] & 0x0F];
    }
    return text;
}

void MD5::transform(const unsigned char *block) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = loadLe(block + 4 * i);
    uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];

    MD5_STEP(F, a, b, c, d, x[0], 7, 0xd76aa478);
    MD5_STEP(F, d, a, b, c, x[1], 12, 0xe8c7b756);
    MD5_STEP(F, c, d, a, b, x[2], 17, 0x242070db);
    MD5_STEP(F, b, c, d, a, x[3], 22, 0xc1bdceee);
    MD5_STEP(F, a, b, c, d, x[4], 7, 0xf57c0faf);
    MD5_STEP(F, d, a, b, c, x[5], 12, 0x4787c62a);
    MD5_STEP(F, c, d, a, b, x[6], 17, 0xa8304613);
    MD5_STEP(F, b, c, d, a, x[7], 22, 0xfd469501);
    MD5_STEP(F, a, b, c, d, x[8], 7, 0x698098d8);
    MD5_STEP(F, d, a, b, c, x[9], 12, 0x8b44f7af);
    MD5_STEP(F, c, d, a, b, x[10], 17, 0xffff5bb1);
    MD5_STEP(F, b, c, d, a, x[11], 22, 0x895cd7be);
    MD5_STEP(F, a, b, c, d, x[12], 7, 0x6b901122);
    MD5_STEP(F, d, a, b, c, x[13], 12, 0xfd987193);
    MD5_STEP(F, c, d, a, b, x[14], 17, 0xa679438e);
    MD5_STEP(F, b, c, d, a, x[15], 22, 0x49b40821);

    // This round takes every fifth word from 1, wrapping at 16: 1, 6, 11, 0.
    MD5_STEP(G, a, b, c, d, x[1], 5, 0xf61e2562);
    MD5_STEP(G, d, a, b, c, x[6], 9, 0xc040b340);
    MD5_STEP(G, c, d, a, b, x[11], 14, 0x265e5a51);
    MD5_STEP(G, b, c, d, a, x[0], 20, 0xe9b6c7aa);
    MD5_STEP(G, a, b, c, d, x[5], 5, 0xd62f105d);
    MD5_STEP(G, d, a, b, c, x[10], 9, 0x02441453);
    MD5_STEP(G, c, d, a, b, x[15], 14, 0xd8a1e681);
    MD5_STEP(G, b, c, d, a, x[4], 20, 0xe7d3fbc8);
    MD5_STEP(G, a, b, c, d, x[9], 5, 0x21e1cde6);
    MD5_STEP(G, d, a, b, c, x[14], 9, 0xc33707d6);
    MD5_STEP(G, c, d, a, b, x[3], 14, 0xf4d50d87);
    MD5_STEP(G, b, c, d, a, x[8], 20, 0x455a14ed);
    MD5_STEP(G, a, b, c, d, x[13], 5, 0xa9e3e905);
    MD5_STEP(G, d, a, b, c, x[2], 9, 0xfcefa3f8);
    MD5_STEP(G, c, d, a, b, x[7], 14, 0x676f02d9);
    MD5_STEP(G, b, c, d, a, x[12], 20, 0x8d2a4c8a);

    // Every third word from 5: 5, 8, 11, 14, 1.
    MD5_STEP(H, a, b, c, d, x[5], 4, 0xfffa3942);
    MD5_STEP(H, d, a, b, c, x[8], 11, 0x8771f681);
    MD5_STEP(H, c, d, a, b, x[11], 16, 0x6d9d6122);
    MD5_STEP(H, b, c, d, a, x[14], 23, 0xfde5380c);
    MD5_STEP(H, a, b, c, d, x[1], 4, 0xa4beea44);
    MD5_STEP(H, d, a, b, c, x[4], 11, 0x4bdecfa9);
    MD5_STEP(H, c, d, a, b, x[7], 16, 0xf6bb4b60);
    MD5_STEP(H, b, c, d, a, x[10], 23, 0xbebfbc70);
    MD5_STEP(H, a, b, c, d, x[13], 4, 0x289b7ec6);
    MD5_STEP(H, d, a, b, c, x[0], 11, 0xeaa127fa);
    MD5_STEP(H, c, d, a, b, x[3], 16, 0xd4ef3085);
    MD5_STEP(H, b, c, d, a, x[6], 23, 0x04881d05);
    MD5_STEP(H, a, b, c, d, x[9], 4, 0xd9d4d039);
    MD5_STEP(H, d, a, b, c, x[12], 11, 0xe6db99e5);
    MD5_STEP(H, c, d, a, b, x[15], 16, 0x1fa27cf8);
    MD5_STEP(H, b, c, d, a, x[2], 23, 0xc4ac5665);

    // Every seventh word from 0: 0, 7, 14, 5.
    MD5_STEP(I, a, b, c, d, x[0], 6, 0xf4292244);
    MD5_STEP(I, d, a, b, c, x[7], 10, 0x432aff97);
    MD5_STEP(I, c, d, a, b, x[14], 15, 0xab9423a7);
    MD5_STEP(I, b, c, d, a, x[5], 21, 0xfc93a039);
    MD5_STEP(I, a, b, c, d, x[12], 6, 0x655b59c3);
    MD5_STEP(I, d, a, b, c, x[3], 10, 0x8f0ccc92);
    MD5_STEP(I, c, d, a, b, x[10], 15, 0xffeff47d);
    MD5_STEP(I, b, c, d, a, x[1], 21, 0x85845dd1);
    MD5_STEP(I, a, b, c, d, x[8], 6, 0x6fa87e4f);
    MD5_STEP(I, d, a, b, c, x[15], 10, 0xfe2ce6e0);
    MD5_STEP(I, c, d, a, b, x[6], 15, 0xa3014314);
    MD5_STEP(I, b, c, d, a, x[13], 21, 0x4e0811a1);
    MD5_STEP(I, a, b, c, d, x[4], 6, 0xf7537e82);
    MD5_STEP(I, d, a, b, c, x[11], 10, 0xbd3af235);
    MD5_STEP(I, c, d, a, b, x[2], 15, 0x2ad7d2bb);
    MD5_STEP(I, b, c, d, a, x[9], 21, 0xeb86d391);

    // Added to the old state, not stored over it, so each block's result depends on all blocks
    // before it.
    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
}

QByteArray MD5OfFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {};
    // Large reads from the disk, handed to the digest in 1024-byte blocks.
    constexpr qint64 chunk = 256 * 1024;
    std::unique_ptr<char[]> buffer(new char[chunk]);
    MD5 md5;
    for (;;) {
        const qint64 n = file.read(buffer.get(), chunk);
        // A failed read gives no digest at all, instead of one for the part read so far.
        if (n < 0)
            return {};
        if (n == 0)
            break;
        // The last piece may be shorter: 2500 bytes go in as 1024, 1024 and 452.
        for (qint64 offset = 0; offset < n; offset += 1024)
            md5.AddData(buffer.get() + offset, unsigned(std::min<qint64>(1024, n - offset)));
    }
    return md5.HexDigest();
}
