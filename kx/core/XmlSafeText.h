#pragma once
#include <QString>

// Text for the list files KX writes as XML.
namespace XmlSafeText {

// A character XML 1.0 can carry at all.
bool isXmlChar(uint c);

// The text without the characters XML 1.0 cannot carry at all (NUL and the other controls but
// tab and line breaks, U+FFFE and U+FFFF); a lone surrogate becomes U+FFFD. One such character
// in a file would make the whole file unreadable.
QString clean(const QString &text);

} // namespace XmlSafeText
