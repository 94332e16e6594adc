#pragma once
#include <QByteArray>
#include <QString>

class ReadBudget;

// A manifest attribute value that may point into the resource table.
struct ResValueRef {
    QString text;          // the value when it is plain text
    quint32 reference = 0; // resource id when it is a reference, else 0
    bool isSet() const { return !text.isEmpty() || reference; }
};

// What the package's binary AndroidManifest.xml declares about the app.
struct ManifestInfo {
    QString packageName;
    quint32 versionCode = 0;
    ResValueRef versionName;
    ResValueRef label;
    ResValueRef icon;
    QString launchActivity; // fully qualified
    int orientation = -1;   // of the launcher activity: 0 landscape, 1 portrait, -1 unspecified
};

// Reads compiled XML the way Android's own tools do, with every offset and count checked: the
// document is refused when its outer sizes, its string pool or its first element are broken;
// a broken chunk further on ends the document there, keeping what was read before it; chunk
// types it does not know are skipped. False when there is no manifest with a package name;
// error() says why.
class AxmlReader {
public:
    bool parse(const QByteArray &data, ManifestInfo *info, ReadBudget *budget);
    QString error() const { return m_error; }

private:
    bool fail(const QString &why);
    QString m_error;
};
