#pragma once
#include <QByteArray>
#include <QString>
#include <QVector>
#include <functional>
#include <memory>

namespace ApkDbFile {

struct Attribute {
    QByteArray name;
    QString value;
};
using Attributes = QVector<Attribute>;

// The value of the attribute of that name; empty when there is none.
QString attributeValue(const Attributes &attributes, const char *name);

// Reads an XML document in UTF-8 in one pass, in time linear in its size whatever its shape.
// A document that no game list can be (an element deeper than kMaxDepth, one with more than
// kMaxAttributes attributes, a value longer than kMaxValueBytes) counts as malformed, like one
// that is not well-formed XML. Only what apkdb.xml can hold is understood: no DTD entities.
// The document may also be read a part at a time (readUpTo), for a caller that spreads a long
// one over turns of the event loop.
class Reader {
public:
    static constexpr int kMaxDepth = 32;
    static constexpr int kMaxAttributes = 64;
    static constexpr int kMaxValueBytes = 64 * 1024;

    // element gets each child element of the document element, in document order, as it is read.
    using ElementHandler = std::function<void(const QByteArray &name, const Attributes &attributes)>;

    Reader(const QByteArray &content, ElementHandler element);
    ~Reader();
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    // Reads on until the byte at position (or the end) has been read; false once the whole
    // document is read.
    bool readUpTo(int position);
    // Once readUpTo() returned false: true when the whole document was read; otherwise error
    // says where it first went wrong. A fault inside the document element costs only the element
    // it lies in: reading goes on at the next tag, so every intact element has been handed over.
    bool succeeded(QString *error) const;

    // The whole document at once.
    static bool read(const QByteArray &content, const ElementHandler &element, QString *error);

private:
    class Parser;

    const QByteArray m_content;
    std::unique_ptr<Parser> m_parser;
};

} // namespace ApkDbFile
