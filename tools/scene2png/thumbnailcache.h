#ifndef THUMBNAILCACHE_H
#define THUMBNAILCACHE_H

#include <QString>

class QImage;

// The desktop's thumbnail cache as the freedesktop Thumbnail Managing
// Standard lays it out: <root>/<flavour>/<md5 of the file's URI>.png with the
// Thumb::URI, Thumb::MTime and Thumb::Size keys, and failures under
// <root>/fail/qmaya-imageformat/, so that file managers reuse what we make.
class ThumbnailCache {
public:
    explicit ThumbnailCache(const QString &root = QString()); // default: $XDG_CACHE_HOME/thumbnails or ~/.cache/thumbnails
    static QString flavourFor(int size);                 // "normal" <=128, "large" <=256, "x-large" <=512, "xx-large" <=1024
    QString pathFor(const QString &file, const QString &flavour) const;
    bool isCurrent(const QString &file, const QString &flavour) const;
    bool store(const QString &file, const QString &flavour, const QImage &thumbnail, QString *error) const;
    bool storeFailure(const QString &file, const QString &reason, QString *error) const;

private:
    QString m_root;
};

#endif // THUMBNAILCACHE_H
