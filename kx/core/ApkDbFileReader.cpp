/*
 * Turns the bytes of an XML document into callbacks, one for each intact start tag it counts as a
 * child of the document element, and can pause between constructs. Reader holds the content and a
 * Parser that points into it; readUpTo() runs parseUpTo(), which reads the prolog and the document
 * element's start tag first, then one construct per turn of its loop. The reading methods share
 * the position m_pos and return false through fail() on a fault; inside the document element
 * readBodyPart() then carries on through resync(). succeeded() has its final answer once
 * readUpTo() has returned false.
 */
#include "ApkDbFileReader.h"

#include "XmlSafeText.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace ApkDbFile {

// The first match is also the only one for attributes from the parser, as readStartTag() refuses a
// repeated name.
QString attributeValue(const Attributes &attributes, const char *name) {
    for (const Attribute &attribute : attributes) {
        if (attribute.name == name)
            return attribute.value;
    }
    return QString();
}

namespace {

using XmlSafeText::isXmlChar;

// Well-formed UTF-8 of characters XML 1.0 can carry.
bool isXmlText(const char *begin, const char *end) {
    const auto *s = reinterpret_cast<const uchar *>(begin);
    const auto *e = reinterpret_cast<const uchar *>(end);
    while (s < e) {
        uint c = *s;
        // ASCII takes this short way. For longer sequences the lead byte gives the count of
        // continuation bytes, its own payload bits and the smallest code point that needs this
        // length: E2 82 AC has extra 2, starts with c = 0x02 and ends at 0x20AC, which is above
        // 0x800.
        if (c < 0x80) {
            if (!isXmlChar(c))
                return false;
            ++s;
            continue;
        }
        int extra = 0;
        uint smallest = 0;
        if ((c & 0xE0) == 0xC0) {
            extra = 1;
            c &= 0x1F;
            smallest = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            c &= 0x0F;
            smallest = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            c &= 0x07;
            smallest = 0x10000;
        } else {
            return false;
        }
        // A sequence cut off by the end of the range is refused before s[i] could read past it.
        if (e - s <= extra)
            return false;
        for (int i = 1; i <= extra; ++i) {
            if ((s[i] & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (s[i] & 0x3F);
        }
        // Overlong forms fail here: C0 AF decodes to 0x2F, below the 0x80 that two bytes must
        // reach.
        if (c < smallest || !isXmlChar(c))
            return false;
        s += extra + 1;
    }
    return true;
}

// Just the four blanks of XML; std::isspace would also take vertical tab and form feed.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Bytes from 0x80 up pass one by one, as parts of multi-byte characters; readName() checks
// afterwards that together they are valid UTF-8.
bool isNameStart(uchar c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}

bool isNameChar(uchar c) {
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// One pass over the bytes; every step moves forward, and each element costs at most
// kMaxAttributes squared name comparisons.
} // namespace

// Works on borrowed bytes, so the content must outlive it. Between two calls of parseUpTo() the
// position stands between constructs, and m_open, m_stage and the first fault carry the rest of
// the state.
class Reader::Parser {
public:
    Parser(const QByteArray &content, ElementHandler element)
        : m_data(content.constData()), m_size(content.size()), m_element(std::move(element)) {}

    // Reads on until the position has passed until; false once the document is read or given up.
    bool parseUpTo(int until) {
        // This stage is read in one go whatever until says. A fault in it ends the reading, since
        // there is no open document element yet to resume in.
        if (m_stage == Stage::Start) {
            if (startsWith("\xEF\xBB\xBF"))
                m_pos += 3;
            const bool started = readProlog() && readElement(&m_open);
            m_stage = started ? Stage::Body : Stage::Done;
        }
        // At the end there is nothing left to wait for: the document ends, whole or not.
        while (m_stage == Stage::Body && (m_pos < until || atEnd())) {
            // The document element is closed, or was empty as in <a/>. Only blanks, comments and
            // processing instructions may follow.
            if (m_open.isEmpty()) {
                // A clean end is not enough: a fault that resync() got over has left m_failed set,
                // and the document still counts as damaged.
                m_succeeded = readMisc(false) && !m_failed;
                m_stage = Stage::Done;
            } else if (!readBodyPart()) {
                m_stage = Stage::Done;
            }
        }
        return m_stage != Stage::Done;
    }

    bool succeeded() const { return m_succeeded; }

    QString error() const {
        const int line = 1 + int(std::count(m_data, m_data + m_errorAt, '\n'));
        return QStringLiteral("line %1: %2").arg(line).arg(QLatin1String(m_error));
    }

private:
    // The first fault is the one reported.
    bool fail(const char *reason) {
        // The reason is kept as a bare pointer, so it must be a string literal. Later faults,
        // often just the consequence of the first, change nothing; the false returned lets callers
        // write return fail(...).
        if (!m_failed) {
            m_failed = true;
            m_error = reason;
            m_errorAt = qMin(m_pos, m_size);
        }
        return false;
    }
    bool atEnd() const { return m_pos >= m_size; }
    bool startsWith(const char *text) const {
        // The length is compared first, so memcmp stays inside the buffer near its end.
        const int length = int(std::strlen(text));
        return m_size - m_pos >= length && std::memcmp(m_data + m_pos, text, size_t(length)) == 0;
    }
    bool skipSpace() {
        const int start = m_pos;
        while (!atEnd() && isSpace(m_data[m_pos]))
            ++m_pos;
        return m_pos > start;
    }
    // Moves past the terminator; the bytes before it must be XML text.
    bool skipPast(const char *terminator, const char *missing) {
        const int length = int(std::strlen(terminator));
        const int start = m_pos;
        for (; m_size - m_pos >= length; ++m_pos) {
            if (std::memcmp(m_data + m_pos, terminator, size_t(length)) == 0) {
                // On a bad character the position stays at the terminator, so resync() looks for a
                // tag after the comment or section and not within it.
                if (!isXmlText(m_data + start, m_data + m_pos))
                    return fail("invalid character");
                m_pos += length;
                return true;
            }
        }
        // Without a terminator the rest of the document is used up: resync() finds no further tag
        // and the reading ends, instead of scanning the same bytes again.
        m_pos = m_size;
        return fail(missing);
    }

    // Whitespace, comments and processing instructions; before the document element also one
    // document type declaration.
    bool readMisc(bool prolog) {
        // A second document type declaration falls through to the fault below. In the prolog,
        // success leaves the position on the '<' of the document element; after it, success means
        // the end of the document.
        bool doctypeSeen = false;
        for (;;) {
            skipSpace();
            if (atEnd())
                return prolog ? fail("no document element") : true;
            if (startsWith("<!--")) {
                m_pos += 4;
                if (!skipPast("-->", "unterminated comment"))
                    return false;
            } else if (startsWith("<?")) {
                m_pos += 2;
                if (!skipPast("?>", "unterminated processing instruction"))
                    return false;
            } else if (prolog && !doctypeSeen && startsWith("<!DOCTYPE")) {
                doctypeSeen = true;
                if (!skipDoctype())
                    return false;
            } else if (prolog && startsWith("<") && !startsWith("<!")) {
                return true;
            } else {
                return fail(prolog ? "content before the document element"
                                   : "extra content at the end of the document");
            }
        }
    }

    bool readProlog() {
        // The blank tells the XML declaration from an instruction such as <?xml-stylesheet, which
        // readMisc() skips. The encoding it may name is not looked at.
        if (startsWith("<?xml") && m_size - m_pos > 5 && isSpace(m_data[m_pos + 5])) {
            m_pos += 5;
            if (!skipPast("?>", "unterminated XML declaration"))
                return false;
        }
        return readMisc(true);
    }

    // The declaration with its internal subset; entities declared there are not expanded, so
    // a reference to one is a fault later.
    bool skipDoctype() {
        // A '>' ends the declaration only outside quotes and brackets. In <!DOCTYPE a [<!ENTITY b
        // "]>">]> the quoted "]>" is passed over, the next '>' still has brackets at 1, and the
        // last one finds 0.
        int brackets = 0;
        char quote = 0;
        const int start = m_pos;
        for (; !atEnd(); ++m_pos) {
            const char c = m_data[m_pos];
            // Comments come before the quote test, or an apostrophe inside one would open a quoted
            // string.
            if (!quote && startsWith("<!--")) {
                m_pos += 4;
                if (!skipPast("-->", "unterminated comment"))
                    return false;
                // skipPast() stopped behind the comment; the step back makes up for the ++m_pos of
                // the loop.
                --m_pos;
            } else if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '[') {
                ++brackets;
            } else if (c == ']') {
                --brackets;
            } else if (c == '>' && brackets <= 0) {
                ++m_pos;
                return isXmlText(m_data + start, m_data + m_pos) || fail("invalid character");
            }
        }
        return fail("unterminated document type declaration");
    }

    bool readName(QByteArray *name) {
        const int start = m_pos;
        if (atEnd() || !isNameStart(uchar(m_data[m_pos])))
            return fail("a name was expected");
        while (!atEnd() && isNameChar(uchar(m_data[m_pos])))
            ++m_pos;
        if (m_pos - start > Reader::kMaxValueBytes)
            return fail("name too long");
        if (!isXmlText(m_data + start, m_data + m_pos))
            return fail("invalid character in a name");
        *name = QByteArray(m_data + start, m_pos - start);
        return true;
    }

    // After '&': a character or predefined entity reference; its character goes to out when given.
    bool readReference(QByteArray *out) {
        const int start = m_pos;
        // The window of 12 bytes holds the longest plain forms, such as #x10FFFF; with 9, and
        // keeps text full of '&' without ';' from being searched to its end each time.
        const void *found = std::memchr(m_data + m_pos, ';', size_t(qMin(m_size - m_pos, 12)));
        if (!found)
            return fail("bad entity reference");
        const int end = int(static_cast<const char *>(found) - m_data);
        const QByteArray name(m_data + start, end - start);
        m_pos = end + 1;
        uint c = 0;
        if (name.startsWith('#')) {
            const bool hex = name.startsWith("#x");
            const QByteArray digits = name.mid(hex ? 2 : 1);
            bool ok = !digits.isEmpty();
            // Digits are checked here because toUInt() would also take a leading plus sign. For
            // &#x41; the digits are 41 in base 16, giving 'A'.
            for (const char d : digits)
                ok = ok && (std::isdigit(uchar(d)) || (hex && std::isxdigit(uchar(d))));
            c = ok ? digits.toUInt(&ok, hex ? 16 : 10) : 0;
            if (!ok || !isXmlChar(c))
                return fail("bad character reference");
        } else if (name == "lt") {
            c = '<';
        } else if (name == "gt") {
            c = '>';
        } else if (name == "amp") {
            c = '&';
        } else if (name == "quot") {
            c = '"';
        } else if (name == "apos") {
            c = '\'';
        } else {
            return fail("undefined entity");
        }
        // readText() passes null: it needs the reference checked, not its character.
        if (out)
            out->append(QString::fromUcs4(&c, 1).toUtf8());
        return true;
    }

    // After the opening quote; literal blanks are normalised to spaces as XML wants.
    bool readAttributeValue(char quote, QString *value) {
        // Plain runs are copied whole, from literal up to the next special byte. For a&amp;b that
        // appends "a", then '&' from readReference(), then "b" after the loop.
        QByteArray bytes;
        const int start = m_pos;
        int literal = m_pos;
        while (!atEnd() && m_data[m_pos] != quote) {
            // The limit counts bytes as written in the document, so &amp; weighs five.
            if (m_pos - start > Reader::kMaxValueBytes)
                return fail("attribute value too long");
            const char c = m_data[m_pos];
            // A forgotten closing quote is thus noticed at the next tag, and resync() takes up at
            // this very '<'.
            if (c == '<')
                return fail("'<' in an attribute value");
            if (c == '&' || c == '\t' || c == '\n' || c == '\r') {
                bytes.append(m_data + literal, m_pos - literal);
                ++m_pos;
                if (c == '&') {
                    if (!readReference(&bytes))
                        return false;
                } else {
                    // A CR LF pair becomes one space. A newline written as &#10; goes through
                    // readReference() and stays a newline.
                    if (c == '\r' && !atEnd() && m_data[m_pos] == '\n')
                        ++m_pos;
                    bytes.append(' ');
                }
                literal = m_pos;
                continue;
            }
            ++m_pos;
        }
        if (atEnd())
            return fail("unterminated attribute value");
        bytes.append(m_data + literal, m_pos - literal);
        ++m_pos;
        if (!isXmlText(bytes.constData(), bytes.constData() + bytes.size()))
            return fail("invalid character in an attribute value");
        *value = QString::fromUtf8(bytes);
        return true;
    }

    // After '<'.
    bool readStartTag(QByteArray *name, bool *empty) {
        if (!readName(name))
            return false;
        // One list is reused for each start tag, so what the handler gets by reference holds only
        // during its call.
        m_attributes.clear();
        for (;;) {
            // Remembered for the check below: a="1"b="2" is refused, while a tag may close without
            // a blank.
            const bool blank = skipSpace();
            if (startsWith("/>")) {
                m_pos += 2;
                *empty = true;
                return true;
            }
            if (startsWith(">")) {
                ++m_pos;
                *empty = false;
                return true;
            }
            if (atEnd())
                return fail("unterminated start tag");
            if (!blank)
                return fail("a blank was expected between attributes");
            // Tested before the next attribute is read, which also bounds the comparison with the
            // earlier names below.
            if (m_attributes.size() == Reader::kMaxAttributes)
                return fail("too many attributes");
            Attribute attribute;
            if (!readName(&attribute.name))
                return false;
            skipSpace();
            if (!startsWith("="))
                return fail("'=' was expected");
            ++m_pos;
            skipSpace();
            if (atEnd() || (m_data[m_pos] != '"' && m_data[m_pos] != '\''))
                return fail("a quoted value was expected");
            const char quote = m_data[m_pos++];
            if (!readAttributeValue(quote, &attribute.value))
                return false;
            for (const Attribute &earlier : qAsConst(m_attributes)) {
                if (earlier.name == attribute.name)
                    return fail("attribute redefined");
            }
            m_attributes.append(attribute);
        }
    }

    // Character data up to the next '<'.
    bool readText() {
        // Text is checked but not handed to anyone; only its characters and references can make it
        // a fault.
        const int start = m_pos;
        const void *found = std::memchr(m_data + m_pos, '<', size_t(m_size - m_pos));
        const int end = found ? int(static_cast<const char *>(found) - m_data) : m_size;
        if (!isXmlText(m_data + start, m_data + end))
            return fail("invalid character");
        while (m_pos < end) {
            const void *amp = std::memchr(m_data + m_pos, '&', size_t(end - m_pos));
            if (!amp)
                break;
            m_pos = int(static_cast<const char *>(amp) - m_data) + 1;
            if (!readReference(nullptr))
                return false;
        }
        m_pos = end;
        return true;
    }

    bool readElement(QVector<QByteArray> *open) {
        ++m_pos;
        QByteArray name;
        bool empty = false;
        if (!readStartTag(&name, &empty))
            return false;
        // The document element has depth 1 and its children depth 2. Counting comes before the
        // push, so an empty element is held to the same limit.
        const int depth = open->size() + 1;
        if (depth > Reader::kMaxDepth)
            return fail("elements nested too deep");
        // Called at the start tag: a fault later inside the child does not take it back.
        if (depth == 2)
            m_element(name, m_attributes);
        if (!empty)
            open->append(name);
        return true;
    }

    bool readEndTag(QVector<QByteArray> *open) {
        m_pos += 2;
        QByteArray name;
        if (!readName(&name))
            return false;
        skipSpace();
        if (!startsWith(">"))
            return fail("'>' was expected");
        // There is a last element here, as parseUpTo() enters the body only while m_open is not
        // empty.
        if (name != open->constLast())
            return fail("end tag does not match the start tag");
        ++m_pos;
        open->removeLast();
        return true;
    }

    // After a fault inside the document element: on at the next tag from where the fault was
    // found, as a child of the document element again, so that one damaged record costs no
    // other. The position only moves forward, so the whole read stays linear.
    bool resync(int constructStart, QVector<QByteArray> *open) {
        // The +1 guarantees progress: "unexpected declaration" leaves the position on its own '<',
        // which would otherwise be found again without end.
        const int from = qMax(m_pos, constructStart + 1);
        const void *next = from < m_size ? std::memchr(m_data + from, '<', size_t(m_size - from)) : nullptr;
        if (!next)
            return false;
        m_pos = int(static_cast<const char *>(next) - m_data);
        // In <a><b><c =/><d/></b><e/></a> the fault in c leaves only a open, so d is handed over
        // as a child; </b> then does not match a, and a second resync goes on to e.
        open->resize(1);
        return true;
    }

    // One construct inside the document element; false when the document ends with it.
    bool readBodyPart() {
        if (atEnd())
            return fail("premature end of document");
        bool ok = true;
        const int start = m_pos;
        // The longer openings are tested before "<!" and "<", which would match them too.
        if (startsWith("</")) {
            ok = readEndTag(&m_open);
        } else if (startsWith("<!--")) {
            m_pos += 4;
            ok = skipPast("-->", "unterminated comment");
        } else if (startsWith("<![CDATA[")) {
            m_pos += 9;
            ok = skipPast("]]>", "unterminated CDATA section");
        } else if (startsWith("<?")) {
            m_pos += 2;
            ok = skipPast("?>", "unterminated processing instruction");
        } else if (startsWith("<!")) {
            ok = fail("unexpected declaration");
        } else if (startsWith("<")) {
            ok = readElement(&m_open);
        } else {
            ok = readText();
        }
        return ok || resync(start, &m_open);
    }

    enum class Stage { Start, Body, Done };

    const char *m_data;
    const int m_size;
    const ElementHandler m_element;
    Stage m_stage = Stage::Start;
    QVector<QByteArray> m_open; // the elements open at the position, outermost first
    bool m_succeeded = false;
    int m_pos = 0;
    Attributes m_attributes;
    bool m_failed = false;
    const char *m_error = "";
    int m_errorAt = 0;
};

// The parser must point into m_content, not the argument; m_content is declared first, so it is
// built before the parser and destroyed after it.
Reader::Reader(const QByteArray &content, ElementHandler element)
    : m_content(content), m_parser(std::make_unique<Parser>(m_content, std::move(element))) {}

// Defined here because unique_ptr needs the complete Parser to delete it.
Reader::~Reader() = default;

bool Reader::readUpTo(int position) {
    return m_parser->parseUpTo(position);
}

bool Reader::succeeded(QString *error) const {
    if (m_parser->succeeded())
        return true;
    // The error is written only on failure, so a caller's string is untouched by a clean read.
    if (error)
        *error = m_parser->error();
    return false;
}

bool Reader::read(const QByteArray &content, const ElementHandler &element, QString *error) {
    Reader reader(content, element);
    // The first call already returns false: with until at the size, the loop in parseUpTo() runs
    // until the stage is Done.
    while (reader.readUpTo(content.size()))
        ;
    return reader.succeeded(error);
}

} // namespace ApkDbFile
