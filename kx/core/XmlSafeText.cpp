/*
 * Filters text down to the characters XML 1.0 allows, returning it unchanged when a quick scan
 * finds nothing to examine.
 */
#include "XmlSafeText.h"

#include <QVector>

namespace XmlSafeText {

bool isXmlChar(uint c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

namespace {

bool needsCleaning(const QString &text) {
    for (const QChar c : text) {
        const ushort u = c.unicode();
        // Coarser than isXmlChar(): a tab or a surrogate pair also gives true, and the full pass
        // in clean() then keeps it.
        if (u < 0x20 || u >= 0xD800)
            return true;
    }
    return false;
}

} // namespace

QString clean(const QString &text) {
    if (!needsCleaning(text))
        return text;
    // Lone surrogates come back from toUcs4() as U+FFFD.
    QString kept;
    for (const uint c : text.toUcs4()) {
        if (isXmlChar(c))
            kept.append(QString::fromUcs4(&c, 1));
    }
    return kept;
}

} // namespace XmlSafeText
