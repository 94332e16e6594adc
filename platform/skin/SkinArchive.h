#pragma once
#include <QByteArray>
#include <QHash>
#include <QString>
#include <memory>

namespace skin {

// The files of one skin zip, read once into memory. Names are the zip's paths with "/"
// separators; lookups ignore case, as the skins name their images loosely.
class SkinArchive {
public:
    // Reads the zip at path (a file or a ":/" resource). Archives are shared: the same path
    // gives the same object for the life of the process. nullptr with *error when the file
    // is missing or is not a zip; a skin that cannot be read is never half loaded.
    static std::shared_ptr<const SkinArchive> open(const QString &path, QString *error);
    // Reads a zip held in memory.
    static std::shared_ptr<const SkinArchive> fromData(const QByteArray &zip, QString *error);

    bool contains(const QString &name) const;
    QByteArray file(const QString &name) const; // empty when absent

private:
    QHash<QString, QByteArray> m_files; // key: lower-case name
};

} // namespace skin
