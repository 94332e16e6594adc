#pragma once
#include <QByteArray>
#include <QXmlStreamReader>

// Streams a whole XML file and takes nesting deeper than a bound for a parse error, so that a
// hostile file costs neither stack nor time: a list file nested beyond any sane depth is
// damaged input. Names are read as written (no namespace processing).
class DepthLimitedXmlReader {
public:
    DepthLimitedXmlReader(const QByteArray &content, int maxDepth);

    // As QXmlStreamReader::readNext(); a start element below maxDepth ends the reading with an
    // error instead.
    QXmlStreamReader::TokenType readNext();
    bool atEnd() const { return m_xml.atEnd(); }
    // Elements open after the current token: 1 at the document element's start, 0 at its end.
    int depth() const { return m_depth; }
    // Names, attributes and errors of the current token.
    const QXmlStreamReader &xml() const { return m_xml; }

private:
    QXmlStreamReader m_xml;
    const int m_maxDepth;
    int m_depth = 0;
};
