#pragma once
#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVector>

namespace win {

// A parsed INI-style text ("[Group]" headers, "key=value" lines, ';' and '#' comments),
// as used by deployment.ini and desktop entries. Values are raw: trimmed, nothing unescaped.
class IniText {
public:
    struct Group {
        QString name;
        QVector<QPair<QString, QString>> entries; // in file order
    };

    // False for text that is not UTF-8 or has a line that is neither blank, comment, header
    // nor key=value; error() then names the line.
    bool parse(const QByteArray &text);
    QString error() const { return m_error; }

    const Group *group(const QString &name, Qt::CaseSensitivity cs = Qt::CaseSensitive) const;
    // The last value of key in group, or nullptr.
    static const QString *find(const Group &group, const QString &key, Qt::CaseSensitivity cs = Qt::CaseSensitive);

private:
    QVector<Group> m_groups;
    QString m_error;
};

} // namespace win
