#pragma once
#include "SkinArchive.h"

#include <QDateTime>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QVector>
#include <memory>

namespace skin {

// The pictures and fonts a window paints with. Pictures come from the skin zip, or from the
// file system when the name is an absolute path (pictures fetched at run time); a file that
// changes on disk is read again. GUI thread only.
class SkinResources {
public:
    explicit SkinResources(std::shared_ptr<const SkinArchive> archive = nullptr);

    const SkinArchive *archive() const { return m_archive.get(); }
    // Null image when the picture is missing or unreadable.
    QImage image(const QString &file);

    // Fonts by index, as the skin's Font tags define them; -1 or an unknown index gives the
    // default font.
    void addFont(int id, const QFont &font, bool isDefault);
    QFont font(int id) const;
    QFont defaultFont() const { return m_default; }

private:
    struct DiskImage {
        QDateTime modified;
        qint64 size = -1;
        QImage image;
    };

    std::shared_ptr<const SkinArchive> m_archive;
    QHash<QString, QImage> m_zipImages;
    QHash<QString, DiskImage> m_diskImages;
    QHash<int, QFont> m_fonts;
    QFont m_default;
};

} // namespace skin
