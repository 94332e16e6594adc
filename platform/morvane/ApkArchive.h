#pragma once
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

// Reads named entries of a package's zip file into memory, each capped in size. A package whose
// entry names could escape a folder (absolute, "..", backslashes) or that holds a wanted entry
// twice is refused as a whole.
class ApkArchive {
public:
    explicit ApkArchive(const QString &path) : m_path(path) {}

    // Reads the entries listed in limits (name -> most bytes allowed). Entries that are absent
    // are simply missing from the result. False when the file is not a readable, safe zip or
    // an entry exceeds its cap; error() says why.
    bool read(const QHash<QString, qint64> &limits, QHash<QString, QByteArray> *out);
    QString error() const { return m_error; }

    static bool isSafeEntryName(const QString &name);

private:
    bool fail(const QString &why);

    QString m_path;
    QString m_error;
};
