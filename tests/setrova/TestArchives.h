#pragma once
#include <QByteArray>
#include <QString>
#include <QVector>

class QImage;

// Archives for the tests, written with libarchive so that entry names and kinds are exactly
// what a test asks for (including names no packer would write).
namespace TestArchives {

struct Entry {
    enum Kind { File, Folder, Symlink };
    QString name;
    QByteArray data; // file content, or the link's target
    Kind kind = File;
    int mode = 0644;
};

bool writeZip(const QString &path, const QVector<Entry> &entries);
bool write7z(const QString &path, const QVector<Entry> &entries);
QByteArray png(const QImage &image);
// A PNG of one colour.
QByteArray png(int width, int height, quint32 argb);

} // namespace TestArchives
