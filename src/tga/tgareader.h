#ifndef TGAREADER_H
#define TGAREADER_H

#include <QImage>
#include <QString>
#include <QtGlobal>

#include <memory>

class QFile;

// The 18 bytes that open every TGA file, in the file's own order and without
// gaps, so that a single read fills it. The two-byte fields are little-endian
// in the file; TgaReader turns them into host order right after the read.
#pragma pack(push, 1)
struct TgaHeader
{
    quint8 idLength;
    quint8 colorMapType;
    quint8 imageType;
    quint16 colorMapFirstEntry;
    quint16 colorMapLength;
    quint8 colorMapEntrySize;
    quint16 xOrigin;
    quint16 yOrigin;
    quint16 width;
    quint16 height;
    quint8 pixelDepth;
    quint8 imageDescriptor;
};
#pragma pack(pop)

static_assert(sizeof(TgaHeader) == 18, "TgaHeader must match the file layout");

// Decodes the renderer's picture, an uncompressed true-colour TGA file of 24 or
// 32 bits per pixel, into a QImage::Format_ARGB32 image, and deletes the file
// when the reader goes away, whether or not the picture could be decoded.
class TgaReader
{
public:
    explicit TgaReader(const QString &path);
    ~TgaReader();

    // The decoded picture, or the null image for anything outside that subset
    // and for every short or unreadable file. Starts from the top of the file
    // on every call.
    QImage read();

    // Why the last read() gave the null image: which rule the picture broke.
    QString errorString() const { return error; }

    // Pictures of at most this many bytes of pixel data are read with a single
    // read() and converted in memory, where one system call per row would
    // cost more than the copying; larger ones are read row by row, so that
    // besides the image no more than one row is held.
    static constexpr qint64 OneReadLimit = 4 * 1024 * 1024;

private:
    Q_DISABLE_COPY(TgaReader)

    QImage read24();
    QImage read32();

    qint64 pixelDataOffset() const;
    qint64 pixelDataBytes() const;
    bool readsInOneGo() const;
    bool holdsPixelData(qint64 offset) const;
    QImage createImage();
    int imageRowOf(int fileRow) const;
    void flipRows(QImage &image) const;
    QImage fail(const QString &reason);

    TgaHeader header = {};
    int alphaBits = 0;
    bool mirrorVertical = false;
    bool mirrorHorizontal = false;
    QString error;
    const std::unique_ptr<QFile> file;
    const QString path;
};

#endif // TGAREADER_H
