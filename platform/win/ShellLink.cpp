// Shell links as freedesktop desktop entries. The X-KX- keys keep the link's fields exactly;
// Exec, Path, Icon and Comment are what a Linux desktop shows and runs.
#include "Shell.h"

#include "IniText.h"
#include "ReplacingSaveFile.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace win {

namespace {

// The writer spells this group name out in its header line, so the two must stay the same for
// readShellLink() to find the group.
const QLatin1String EntryGroup("Desktop Entry");
const QLatin1String TargetKey("X-KX-Target");
const QLatin1String ArgumentsKey("X-KX-Arguments");

// Value escapes of the desktop entry format.
QString escapeValue(const QString &v) {
    // Keeps a value on one line and lets unescapeValue() restore it exactly. A backslash is
    // doubled, so that a literal backslash followed by n does not come back as a newline.
    QString out;
    out.reserve(v.size());
    for (int i = 0; i < v.size(); ++i) {
        const QChar c = v.at(i);
        if (c == QLatin1Char('\\'))
            out += QLatin1String("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QLatin1String("\\n");
        else if (c == QLatin1Char('\t'))
            out += QLatin1String("\\t");
        else if (c == QLatin1Char('\r'))
            out += QLatin1String("\\r");
        else if (c == QLatin1Char(' ') && (i == 0 || i == v.size() - 1))
            out += QLatin1String("\\s"); // the reader trims plain blanks at either end
        else
            out += c;
    }
    return out;
}

// Undoes escapeValue() in one pass from the left, each backslash taking the character after it.
// Two backslashes and an n thus give one backslash and an n; replacing the escapes one kind at a
// time could make a newline of them.
QString unescapeValue(const QString &v) {
    QString out;
    out.reserve(v.size());
    for (int i = 0; i < v.size(); ++i) {
        const QChar c = v.at(i);
        // A lone backslash at the very end has nothing to escape and is kept.
        if (c != QLatin1Char('\\') || i + 1 == v.size()) {
            out += c;
            continue;
        }
        const QChar e = v.at(++i);
        switch (e.unicode()) {
        case 's':
            out += QLatin1Char(' ');
            break;
        case 'n':
            out += QLatin1Char('\n');
            break;
        case 't':
            out += QLatin1Char('\t');
            break;
        case 'r':
            out += QLatin1Char('\r');
            break;
        default:
            // Covers the doubled backslash; an unknown escape loses its backslash and keeps the
            // character.
            out += e;
            break;
        }
    }
    return out;
}

// One Exec argument: quoted, with the characters that stay special inside quotes escaped.
QString execArgument(const QString &arg) {
    // The quotes are added even where no character needs them, so blanks and an empty argument
    // survive. For example 50% "x" becomes "50%% \"x\"".
    QString out = QStringLiteral("\"");
    for (const QChar c : arg) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            out += QLatin1Char('%'); // field codes start with %
        out += c;
    }
    return out + QLatin1Char('"');
}

// The arguments are split as QProcess splits a command line, then each is quoted anew: -a "x y"
// gives the two arguments "-a" and "x y". The caller still has to pass the line through
// escapeValue(), which doubles the backslashes added here; the format undoes the value escapes
// first and the quoting second.
QString execLine(const ShellLink &link) {
    QStringList parts{execArgument(link.target)};
    for (const QString &arg : QProcess::splitCommand(link.arguments))
        parts << execArgument(arg);
    return parts.join(QLatin1Char(' '));
}

} // namespace

bool writeShellLink(const QString &linkPath, const ShellLink &link) {
    if (link.target.isEmpty())
        return false;
    // The shown name comes from the file name less its last suffix: My.App.lnk gives My.App. It is
    // not a field of ShellLink, and readShellLink() does not return it.
    QStringList lines{QStringLiteral("[Desktop Entry]"), QStringLiteral("Type=Application"),
                      QStringLiteral("Version=1.0"),
                      QStringLiteral("Name=") + escapeValue(QFileInfo(linkPath).completeBaseName()),
                      QStringLiteral("Exec=") + escapeValue(execLine(link))};
    // Empty fields are left out; the reader returns an absent key as an empty string, so they come
    // back the same.
    if (!link.workingDir.isEmpty())
        lines << QStringLiteral("Path=") + escapeValue(link.workingDir);
    if (!link.iconPath.isEmpty())
        lines << QStringLiteral("Icon=") + escapeValue(link.iconPath);
    if (!link.description.isEmpty())
        lines << QStringLiteral("Comment=") + escapeValue(link.description);
    // Exec cannot be turned back into the fields, since splitting and quoting lose the original
    // spacing and quotes. The target and arguments are therefore stored a second time as they were
    // given.
    lines << TargetKey + QLatin1Char('=') + escapeValue(link.target);
    if (!link.arguments.isEmpty())
        lines << ArgumentsKey + QLatin1Char('=') + escapeValue(link.arguments);

    // Shell folders are the user's: a link there is replaced, never written through.
    ReplacingSaveFile f(linkPath);
    // Desktops run only entries that are marked executable.
    return f.open() && f.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8()) &&
           f.setPermissions(f.permissions() | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther) && f.commit();
}

std::optional<ShellLink> readShellLink(const QString &linkPath) {
    QFile f(linkPath);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    IniText ini;
    // Takes at most 1 << 20 = 1048576 bytes, which bounds the memory used whatever file lies at
    // the path; what follows is ignored.
    if (!ini.parse(f.read(1 << 20)))
        return std::nullopt;
    const IniText::Group *group = ini.group(EntryGroup);
    if (!group)
        return std::nullopt;
    const auto field = [group](const QString &key) {
        const QString *v = IniText::find(*group, key);
        return v ? unescapeValue(*v) : QString();
    };
    ShellLink link;
    link.target = field(TargetKey);
    // An ordinary desktop entry with Exec but without the target key is not taken for a shell
    // link. The writer refuses an empty target, so its own links pass.
    if (link.target.isEmpty())
        return std::nullopt;
    link.arguments = field(ArgumentsKey);
    link.workingDir = field(QStringLiteral("Path"));
    link.iconPath = field(QStringLiteral("Icon"));
    link.description = field(QStringLiteral("Comment"));
    return link;
}

} // namespace win
