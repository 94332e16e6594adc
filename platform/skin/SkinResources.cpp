/*
 * Finds and caches the pictures and fonts a window paints with. image() takes absolute paths from
 * disk, checking the file's time and size at each call, and other names from the archive, which is
 * decoded once per name. Fonts are stored by id, with m_default standing in for unknown ones.
 */
#include "SkinResources.h"

#include <QDir>
#include <QFileInfo>

namespace skin {

SkinResources::SkinResources(std::shared_ptr<const SkinArchive> archive) : m_archive(std::move(archive)) {
    m_default.setFamily(QStringLiteral("微软雅黑"));
    m_default.setPixelSize(12);
}

QImage SkinResources::image(const QString &file) {
    if (file.isEmpty())
        return {};
    if (QDir::isAbsolutePath(file)) {
        const QFileInfo info(file);
        if (!info.isFile())
            return {};
        // A new entry has size -1, which no file has, so the first call always loads.
        DiskImage &cached = m_diskImages[file];
        if (cached.modified != info.lastModified() || cached.size != info.size()) {
            cached.modified = info.lastModified();
            cached.size = info.size();
            cached.image = QImage(file).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        }
        return cached.image;
    }
    const QString key = file.toLower();
    if (const auto it = m_zipImages.constFind(key); it != m_zipImages.constEnd())
        return *it;
    QImage image;
    if (m_archive && m_archive->contains(file))
        image = QImage::fromData(m_archive->file(file)).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // A missing or unreadable picture is stored as a null image too, so it is not searched for
    // again.
    m_zipImages.insert(key, image);
    return image;
}

void SkinResources::addFont(int id, const QFont &font, bool isDefault) {
    m_fonts.insert(id, font);
    // A copy, so reusing the id later leaves the default as it is; a later default font replaces
    // it.
    if (isDefault)
        m_default = font;
}

QFont SkinResources::font(int id) const {
    return m_fonts.value(id, m_default);
}

} // namespace skin
