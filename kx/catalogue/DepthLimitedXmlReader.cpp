/*
 * Counts open elements as tokens pass and turns a start element beyond the bound into a parse
 * error.
 */
#include "DepthLimitedXmlReader.h"

DepthLimitedXmlReader::DepthLimitedXmlReader(const QByteArray &content, int maxDepth)
    : m_xml(content), m_maxDepth(maxDepth) {
    m_xml.setNamespaceProcessing(false);
}

QXmlStreamReader::TokenType DepthLimitedXmlReader::readNext() {
    const QXmlStreamReader::TokenType token = m_xml.readNext();
    if (token == QXmlStreamReader::EndElement)
        --m_depth;
    if (token == QXmlStreamReader::StartElement && ++m_depth > m_maxDepth) {
        // Raising the error makes atEnd() true, so a caller's read loop stops here.
        m_xml.raiseError(QStringLiteral("elements nested deeper than %1").arg(m_maxDepth));
        return m_xml.tokenType();
    }
    return token;
}
