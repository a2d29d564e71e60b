#include "scene2png/pngencoder.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QStringList>
#include <QSysInfo>
#include <QVector>
#if QT_VERSION >= QT_VERSION_CHECK(5, 14, 0)
#include <QColorSpace>
#endif

#include <csetjmp>
#include <cstring>
#include <png.h>

// Qt 6's QImageWriter loads every image plug-in installed before it takes
// its own PNG writer, and deflates at zlib's default effort: for a
// thumbnail, together a quarter of what its render costs. Here no plug-in is
// loaded, and the rows are filtered against the row above and deflated at
// level 2, zlib's quicker matcher: for a rendered thumbnail 0.7 ms where
// level 3 takes 1.2 ms and Qt's writer several, for files some 7% larger
// than level 3's (at full size, 21 ms for 39).
namespace {

constexpr int deflateLevel = 2;

// How libpng is to take the rows of a picture as they lie in memory.
struct RowLayout
{
    int colorType = -1;       // -1: not one of these layouts
    bool bgr = false;         // blue first
    bool alphaFirst = false;  // alpha before the colour
    bool filler = false;      // a fourth byte that is not written
    bool fillerFirst = false;
};

RowLayout rowLayoutOf(QImage::Format format)
{
    const bool littleEndian = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
    RowLayout layout;
    switch (format) {
    case QImage::Format_ARGB32:
        // 0xAARRGGBB words: B G R A in memory on little-endian machines.
        layout.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
        layout.bgr = littleEndian;
        layout.alphaFirst = !littleEndian;
        break;
    case QImage::Format_RGB32:
        layout.colorType = PNG_COLOR_TYPE_RGB;
        layout.bgr = littleEndian;
        layout.filler = true;
        layout.fillerFirst = !littleEndian;
        break;
    case QImage::Format_RGBA8888:
        layout.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
        break;
    case QImage::Format_RGBX8888:
        layout.colorType = PNG_COLOR_TYPE_RGB;
        layout.filler = true;
        break;
    default:
        break;
    }
    return layout;
}

bool isPlainPicture(const QImage &image)
{
#if QT_VERSION >= QT_VERSION_CHECK(5, 14, 0)
    if (image.colorSpace().isValid())
        return false;
#endif
    return image.offset().isNull();
}

// What a tEXt or zTXt chunk holds: Latin-1 without control characters but
// the line feed. Anything else Qt writes as iTXt, and leaves to it.
bool isLatin1Text(const QString &text)
{
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u > 0xff || (u < 0x20 && u != '\n') || (u > 0x7e && u < 0xa0))
            return false;
    }
    return true;
}

// The picture's text as Qt's writer puts it: one chunk per key, in the
// keys' order, values under 40 characters plain and longer ones
// compressed. False for text that needs iTXt or a key PNG cannot hold.
bool latin1TextOf(const QImage &image, QVector<QByteArray> *storage, QVector<png_text> *chunks)
{
    const QStringList keys = image.textKeys();
    for (const QString &key : keys) {
        const QString value = image.text(key);
        if (key.isEmpty() || key.size() > 79 || !isLatin1Text(key) || key.contains(QLatin1Char('\n'))
            || !isLatin1Text(value))
            return false;
        storage->append(key.toLatin1());
        storage->append(value.toLatin1());
    }
    for (int i = 0; i < storage->size(); i += 2) {
        png_text chunk;
        memset(&chunk, 0, sizeof chunk);
        chunk.key = const_cast<char *>(storage->at(i).constData());
        chunk.text = const_cast<char *>(storage->at(i + 1).constData());
        chunk.text_length = size_t(storage->at(i + 1).size());
        chunk.compression = storage->at(i + 1).size() < 40 ? PNG_TEXT_COMPRESSION_NONE : PNG_TEXT_COMPRESSION_zTXt;
        chunks->append(chunk);
    }
    return true;
}

void appendToArray(png_structp png, png_bytep data, png_size_t length)
{
    static_cast<QByteArray *>(png_get_io_ptr(png))->append(reinterpret_cast<const char *>(data), int(length));
}

void flushNothing(png_structp)
{
}

void ignoreWarning(png_structp, png_const_charp)
{
}

// Everything between setjmp and the end is plain data, so that libpng's
// longjmp on an error skips no destructor.
bool writeRows(const QImage &image, const RowLayout &layout, const QVector<png_text> &text, QByteArray *out)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, ignoreWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, appendToArray, flushNothing);
    png_set_compression_level(png, deflateLevel);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_set_IHDR(png, info, png_uint_32(image.width()), png_uint_32(image.height()), 8, layout.colorType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    // As Qt's writer does: the resolution, where the picture has one.
    if (image.dotsPerMeterX() > 0 && image.dotsPerMeterY() > 0)
        png_set_pHYs(png, info, png_uint_32(image.dotsPerMeterX()), png_uint_32(image.dotsPerMeterY()),
                     PNG_RESOLUTION_METER);
    if (!text.isEmpty())
        png_set_text(png, info, text.constData(), text.size());
    png_write_info(png, info);
    if (layout.bgr)
        png_set_bgr(png);
    if (layout.alphaFirst)
        png_set_swap_alpha(png);
    if (layout.filler)
        png_set_filler(png, 0, layout.fillerFirst ? PNG_FILLER_BEFORE : PNG_FILLER_AFTER);
    for (int y = 0; y < image.height(); ++y)
        png_write_row(png, const_cast<png_bytep>(image.constScanLine(y)));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool writeWithQt(const QImage &image, QByteArray *png)
{
    QBuffer buffer(png);
    buffer.open(QIODevice::WriteOnly);
    return QImageWriter(&buffer, "png").write(image);
}

} // namespace

bool encodePng(const QImage &image, QByteArray *png)
{
    png->clear();
    if (image.isNull() || !isPlainPicture(image))
        return writeWithQt(image, png);
    // Qt's writer unpremultiplies too: PNG's alpha is straight.
    const QImage straight = image.format() == QImage::Format_ARGB32_Premultiplied
        ? image.convertToFormat(QImage::Format_ARGB32)
        : image;
    const RowLayout layout = rowLayoutOf(straight.format());
    QVector<QByteArray> textStorage;
    QVector<png_text> text;
    if (layout.colorType < 0 || !latin1TextOf(image, &textStorage, &text))
        return writeWithQt(image, png);
    if (writeRows(straight, layout, text, png))
        return true;
    png->clear();
    return false;
}
