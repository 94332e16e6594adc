#include "KeyName.h"

#include <QKeySequence>
#include <QVector>
#include <X11/Xlib.h>

namespace {

// Qt writes a key missing from its table as the key code's character, which for codes beyond
// Unicode comes out as a broken surrogate pair.
bool isReadable(const QString &name) {
    if (name.isEmpty() || !name.isValidUtf16())
        return false;
    for (uint c : name.toUcs4())
        if (!QChar::isPrint(c))
            return false;
    return true;
}

} // namespace

namespace KeyName {

QString of(int key, quint32 keysym) {
    if (key == Qt::Key_unknown || key == 0)
        return {};
    const QString name = QKeySequence(key).toString(QKeySequence::PortableText);
    if (isReadable(name))
        return name;
    switch (key) {
    case Qt::Key_Shift:
        return QStringLiteral("Shift");
    case Qt::Key_Control:
        return QStringLiteral("Ctrl");
    case Qt::Key_Alt:
        return QStringLiteral("Alt");
    case Qt::Key_Meta:
        return QStringLiteral("Meta");
    default:
        break;
    }
    if (const char *x = keysym ? XKeysymToString(KeySym(keysym)) : nullptr)
        return QString::fromLatin1(x);
    return QStringLiteral("0x%1").arg(key, 0, 16);
}

} // namespace KeyName
