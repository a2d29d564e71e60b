#include "scene2png/thumbnailcache.h"
#include "scene2png/pngencoder.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QSaveFile>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

struct Flavour
{
    int edge;
    const char *name;
};

// The standard's sizes, smallest first: a thumbnail goes in the smallest
// flavour whose edge holds it.
const Flavour flavours[] = {{128, "normal"}, {256, "large"}, {512, "x-large"}, {1024, "xx-large"}};

// Where this program records what it could not thumbnail; the standard gives
// every program a failure directory of its own.
const char failureDir[] = "fail/qmaya-imageformat";

// A cached entry is a thumbnail of at most 1024 pixels a side: a file far
// larger than such a PNG can be is no entry, and not worth reading.
const qint64 maxEntryBytes = qint64(64) << 20;

// GLib's g_filename_to_uri leaves these unescaped in a path besides the
// letters, digits and "-._~"; the thumbnail's name is the MD5 of the URI, so
// it has to be the very string the desktop computes, byte for byte. (QUrl
// leaves ";[]" as they are, where GLib escapes them.)
const char uriPathKeeps[] = "/!$&'()*+,=:@";

int edgeOf(const QString &flavour)
{
    for (const Flavour &f : flavours) {
        if (flavour == QLatin1String(f.name))
            return f.edge;
    }
    return 0;
}

QString absolutePath(const QString &file)
{
    return QDir::cleanPath(QFileInfo(file).absoluteFilePath());
}

QByteArray uriOf(const QString &file)
{
    return "file://" + QFile::encodeName(absolutePath(file)).toPercentEncoding(uriPathKeeps);
}

QString entryName(const QString &file)
{
    const QByteArray digest = QCryptographicHash::hash(uriOf(file), QCryptographicHash::Md5);
    return QString::fromLatin1(digest.toHex()) + QLatin1String(".png");
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Makes the directory and any missing parents private to the user, as the
// standard asks of the thumbnail directories; existing ones keep their modes.
bool makePrivateDir(const QString &path, QString *error)
{
    const QFileInfo info(path);
    if (info.isDir())
        return true;
    if (info.exists() || info.isSymLink()) {
        *error = QStringLiteral("cannot make the directory %1: a file is in the way").arg(path);
        return false;
    }
    const QString parent = QFileInfo(path).path();
    if (parent != path && !makePrivateDir(parent, error))
        return false;
#ifdef Q_OS_UNIX
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST) {
        *error = QStringLiteral("cannot make the directory %1: %2").arg(path, systemError(errno));
        return false;
    }
#else
    if (!QDir().mkdir(path) && !QFileInfo(path).isDir()) {
        *error = QStringLiteral("cannot make the directory %1").arg(path);
        return false;
    }
#endif
    return true;
}

// The PNG text keys that tie an entry to the file as it is now.
void describeSource(QImage *image, const QString &file, const QFileInfo &source)
{
    image->setText(QStringLiteral("Thumb::URI"), QString::fromLatin1(uriOf(file)));
    image->setText(QStringLiteral("Thumb::MTime"), QString::number(source.lastModified().toSecsSinceEpoch()));
    image->setText(QStringLiteral("Thumb::Size"), QString::number(source.size()));
    image->setText(QStringLiteral("Software"), QStringLiteral("qmaya-imageformat"));
}

// Writes into a temporary file beside the entry and renames it over the
// entry, so that no reader sees half a thumbnail; readable by the user only.
// The PNG is made in memory first: Qt's PNG writer, which some pictures
// still go through, loses memory when the device fails under it (a full
// disk), a plain write does not.
bool writeEntry(const QString &path, const QImage &image, QString *error)
{
    QByteArray png;
    if (!encodePng(image, &png)) {
        *error = QStringLiteral("cannot encode the thumbnail %1").arg(path);
        return false;
    }
    if (!makePrivateDir(QFileInfo(path).path(), error))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot write the thumbnail %1: %2").arg(path, file.errorString());
        return false;
    }
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        *error = QStringLiteral("cannot make the thumbnail %1 private: %2").arg(path, file.errorString());
        return false;
    }
    if (file.write(png) != png.size() || !file.commit()) {
        *error = QStringLiteral("cannot write the thumbnail %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

bool readSource(const QString &file, QFileInfo *source, QString *error)
{
    *source = QFileInfo(file);
    if (!source->isFile()) {
        *error = QStringLiteral("cannot thumbnail %1: no such file").arg(file);
        return false;
    }
    return true;
}

// One line of text for a PNG key: a reason may carry a renderer's newlines.
QString oneLine(const QString &text)
{
    return text.simplified();
}

using EntryKeys = QHash<QByteArray, QByteArray>;

// The keys that decide whether an entry is current; other text is skipped.
bool isEntryKey(const QByteArray &key)
{
    return key == "Thumb::URI" || key == "Thumb::MTime" || key == "Thumb::Size";
}

quint32 bigEndian32(const char *bytes)
{
    return qFromBigEndian<quint32>(reinterpret_cast<const uchar *>(bytes));
}

// A text chunk longer than this holds none of our keys, which are a URI and
// two numbers: it is stepped over like the pixels.
const quint32 maxTextChunk = 65536;

// Compressed text of one of our keys is a few hundred bytes at most; a
// larger one is no key of a thumbnail, and inflating it could take
// megabytes.
const int maxCompressedText = 4096;

QByteArray inflated(const QByteArray &compressed)
{
    if (compressed.size() > maxCompressedText)
        return QByteArray();
    // qUncompress wants the size first; it grows its buffer past a guess.
    QByteArray framed(4, '\0');
    qToBigEndian<quint32>(1024, reinterpret_cast<uchar *>(framed.data()));
    return qUncompress(framed + compressed);
}

// tEXt: key, NUL, text. zTXt: key, NUL, method, zlib stream. iTXt: key,
// NUL, compression flag, method, language, NUL, translated key, NUL, text.
void readTextChunk(const QByteArray &type, const QByteArray &data, EntryKeys *keys)
{
    const int keyEnd = data.indexOf('\0');
    if (keyEnd <= 0)
        return;
    const QByteArray key = data.left(keyEnd);
    if (!isEntryKey(key))
        return;
    if (type == "tEXt") {
        keys->insert(key, data.mid(keyEnd + 1));
    } else if (type == "zTXt") {
        if (data.size() > keyEnd + 1 && data.at(keyEnd + 1) == 0)
            keys->insert(key, inflated(data.mid(keyEnd + 2)));
    } else if (data.size() > keyEnd + 2) {
        const bool compressed = data.at(keyEnd + 1) != 0;
        const int languageEnd = data.indexOf('\0', keyEnd + 3);
        const int translatedEnd = languageEnd < 0 ? -1 : data.indexOf('\0', languageEnd + 1);
        if (translatedEnd < 0)
            return;
        const QByteArray text = data.mid(translatedEnd + 1);
        keys->insert(key, compressed ? inflated(text) : text);
    }
}

// Reads the entry's text keys without decoding its picture: a walk over the
// PNG's chunks that seeks past the pixels and reads only text chunks, so a
// batch asks about thousands of entries cheaply. Keys may come before or
// after the pixels. False for anything that is no PNG of at most `edge`
// pixels a side.
bool readEntryKeys(const QString &path, int edge, EntryKeys *keys)
{
    QFile file(path);
    if (edge <= 0 || !file.open(QIODevice::ReadOnly) || file.size() > maxEntryBytes)
        return false;
    static const char signature[] = "\x89PNG\r\n\x1a\n";
    if (file.read(8) != QByteArray(signature, 8))
        return false;
    bool sawHeader = false;
    for (;;) {
        const QByteArray head = file.read(8);
        if (head.size() != 8)
            return false;
        const quint32 length = bigEndian32(head.constData());
        const QByteArray type = head.mid(4);
        if (length > quint32(file.size() - file.pos()))
            return false;
        if (!sawHeader) {
            // IHDR comes first: width and height, then the rest.
            if (type != "IHDR" || length != 13)
                return false;
            const QByteArray header = file.read(length);
            if (header.size() != 13)
                return false;
            const quint32 width = bigEndian32(header.constData());
            const quint32 height = bigEndian32(header.constData() + 4);
            if (width == 0 || height == 0 || width > quint32(edge) || height > quint32(edge))
                return false;
            sawHeader = true;
        } else if (type == "IEND") {
            return true;
        } else if ((type == "tEXt" || type == "zTXt" || type == "iTXt") && length <= maxTextChunk) {
            const QByteArray data = file.read(length);
            if (data.size() != int(length))
                return false;
            readTextChunk(type, data, keys);
            // Writers put the keys before the pixels: with all three read,
            // the pixels need no walk.
            if (keys->contains("Thumb::URI") && keys->contains("Thumb::MTime") && keys->contains("Thumb::Size"))
                return true;
        } else if (!file.seek(file.pos() + length)) {
            return false;
        }
        if (!file.seek(file.pos() + 4)) // the CRC
            return false;
    }
}

} // namespace

ThumbnailCache::ThumbnailCache(const QString &root)
    : m_root(root)
{
    if (!m_root.isEmpty())
        return;
    // A relative XDG_CACHE_HOME is invalid and to be ignored.
    const QString cacheHome = qEnvironmentVariable("XDG_CACHE_HOME");
    if (!cacheHome.isEmpty() && QDir::isAbsolutePath(cacheHome))
        m_root = cacheHome + QLatin1String("/thumbnails");
    else
        m_root = QDir::homePath() + QLatin1String("/.cache/thumbnails");
}

QString ThumbnailCache::flavourFor(int size)
{
    for (const Flavour &f : flavours) {
        if (size <= f.edge)
            return QLatin1String(f.name);
    }
    return QString();
}

QString ThumbnailCache::pathFor(const QString &file, const QString &flavour) const
{
    if (edgeOf(flavour) == 0)
        return QString();
    return m_root + QLatin1Char('/') + flavour + QLatin1Char('/') + entryName(file);
}

bool ThumbnailCache::isCurrent(const QString &file, const QString &flavour) const
{
    const QString path = pathFor(file, flavour);
    const QFileInfo source(file);
    EntryKeys keys;
    if (path.isEmpty() || !source.isFile() || !readEntryKeys(path, edgeOf(flavour), &keys))
        return false;
    if (keys.value("Thumb::URI") != uriOf(file))
        return false;
    if (keys.value("Thumb::MTime") != QByteArray::number(source.lastModified().toSecsSinceEpoch()))
        return false;
    const QByteArray size = keys.value("Thumb::Size");
    return size.isEmpty() || size == QByteArray::number(source.size());
}

bool ThumbnailCache::store(const QString &file, const QString &flavour, const QImage &thumbnail, QString *error) const
{
    const int edge = edgeOf(flavour);
    if (edge == 0) {
        *error = QStringLiteral("no thumbnail size is called '%1'").arg(flavour);
        return false;
    }
    if (thumbnail.isNull() || qMax(thumbnail.width(), thumbnail.height()) > edge) {
        *error = QStringLiteral("a %1x%2 picture is no %3 thumbnail (at most %4 pixels a side)")
                     .arg(thumbnail.width()).arg(thumbnail.height()).arg(flavour).arg(edge);
        return false;
    }
    QFileInfo source;
    if (!readSource(file, &source, error))
        return false;
    // 8 bits a channel with alpha, as the standard wants every thumbnail.
    QImage image = thumbnail.convertToFormat(QImage::Format_ARGB32);
    describeSource(&image, file, source);
    return writeEntry(pathFor(file, flavour), image, error);
}

bool ThumbnailCache::storeFailure(const QString &file, const QString &reason, QString *error) const
{
    QFileInfo source;
    if (!readSource(file, &source, error))
        return false;
    // The standard's empty PNG: one clear pixel carrying the keys, and the
    // reason under PNG's own Description key.
    QImage image(1, 1, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    describeSource(&image, file, source);
    image.setText(QStringLiteral("Description"), oneLine(reason));
    return writeEntry(m_root + QLatin1Char('/') + QLatin1String(failureDir) + QLatin1Char('/') + entryName(file),
                      image, error);
}
