/*
 * Parses INI text in one pass into groups of key and value pairs kept in file order. Every entry
 * goes to the group opened last, and lookups are linear scans that return pointers into the parsed
 * data.
 */
#include "IniText.h"

#include <QTextCodec>

namespace win {

// The first bad line ends the parse but leaves the groups before it in place, so the content
// counts only after a true result.
bool IniText::parse(const QByteArray &text) {
    m_groups.clear();
    m_error.clear();
    QTextCodec::ConverterState state;
    const QString decoded = QTextCodec::codecForName("UTF-8")->toUnicode(text.constData(), text.size(), &state);
    if (state.invalidChars > 0) {
        m_error = QStringLiteral("the text is not valid UTF-8");
        return false;
    }
    const QVector<QStringRef> lines = decoded.splitRef(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines.at(i).trimmed().toString();
        // trimmed() does not take a byte order mark for white space, so it is removed here and the
        // rest trimmed again.
        if (i == 0 && line.startsWith(QChar(0xFEFF)))
            line = line.mid(1).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            if (!line.endsWith(QLatin1Char(']')) || line.size() < 3) {
                m_error = QStringLiteral("line %1: malformed group header \"%2\"").arg(i + 1).arg(line);
                return false;
            }
            m_groups.append(Group{line.mid(1, line.size() - 2).trimmed(), {}});
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        // Refuses both a missing "=" (-1) and an empty key (0). Only the first "=" splits: "a=b=c"
        // gives key "a" and value "b=c".
        if (eq <= 0) {
            m_error = QStringLiteral("line %1: expected key=value, got \"%2\"").arg(i + 1).arg(line);
            return false;
        }
        if (m_groups.isEmpty()) {
            m_error = QStringLiteral("line %1: key outside any group").arg(i + 1);
            return false;
        }
        m_groups.last().entries.append({line.left(eq).trimmed(), line.mid(eq + 1).trimmed()});
    }
    return true;
}

// Groups of the same name are not merged; the first one is returned. The pointer holds until the
// next parse().
const IniText::Group *IniText::group(const QString &name, Qt::CaseSensitivity cs) const {
    for (const Group &g : m_groups) {
        if (g.name.compare(name, cs) == 0)
            return &g;
    }
    return nullptr;
}

// The scan runs to the end on purpose, so that a later duplicate wins.
const QString *IniText::find(const Group &group, const QString &key, Qt::CaseSensitivity cs) {
    const QString *found = nullptr;
    for (const auto &entry : group.entries) {
        if (entry.first.compare(key, cs) == 0)
            found = &entry.second;
    }
    return found;
}

} // namespace win
