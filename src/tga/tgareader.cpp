#include "tga/tgareader.h"

#include "config/regularfile.h"
#include "formats/hugepages.h"
#include "formats/tgaformat.h"
#include "tga/tgapixelrows.h"

#include <QByteArray>
#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
#include <QImageIOHandler>
#endif

#if defined(Q_OS_LINUX)
#include <sys/mman.h>
#endif

namespace
{

namespace Tga = QMayaFormats::Tga;

static_assert(sizeof(TgaHeader) == Tga::HeaderSize
                  && offsetof(TgaHeader, imageType) == Tga::ImageTypeOffset
                  && offsetof(TgaHeader, colorMapLength) == Tga::ColorMapLengthOffset
                  && offsetof(TgaHeader, width) == Tga::WidthOffset
                  && offsetof(TgaHeader, height) == Tga::HeightOffset
                  && offsetof(TgaHeader, pixelDepth) == Tga::PixelDepthOffset
                  && offsetof(TgaHeader, imageDescriptor) == Tga::DescriptorOffset,
              "TgaHeader must match the file layout");

// Only uncompressed true colour has a decoder; the other true-colour and
// black-and-white types are recognised and still refused.
bool isTrueColourOrGreyType(quint8 imageType)
{
    switch (imageType) {
    case Tga::TrueColor:
    case Tga::BlackAndWhite:
    case Tga::RunLengthTrueColor:
    case Tga::RunLengthBlackAndWhite:
        return true;
    default:
        return false;
    }
}

void toHostByteOrder(TgaHeader &header)
{
#if Q_BYTE_ORDER == Q_BIG_ENDIAN
    header.colorMapFirstEntry = qFromLittleEndian(header.colorMapFirstEntry);
    header.colorMapLength = qFromLittleEndian(header.colorMapLength);
    header.xOrigin = qFromLittleEndian(header.xOrigin);
    header.yOrigin = qFromLittleEndian(header.yOrigin);
    header.width = qFromLittleEndian(header.width);
    header.height = qFromLittleEndian(header.height);
#else
    Q_UNUSED(header);
#endif
}


// A fresh large image is memory the kernel has not handed out yet, and
// filling it costs one page fault per 4 KiB page, more than the copying
// itself. Transparent huge pages cut that to one fault per 2 MiB; where the
// kernel offers them only on request and the request cannot stall
// (formats/hugepages.h), this is the request. Advice only: without huge pages nothing changes.
void adviseHugePages(QImage &image)
{
#if defined(Q_OS_LINUX) && defined(MADV_HUGEPAGE)
    constexpr quintptr HugePage = QMayaFormats::HugePages::PageBytes;
    const auto begin = reinterpret_cast<quintptr>(image.bits());
    const quintptr end = begin + quintptr(image.sizeInBytes());
    const quintptr first = (begin + HugePage - 1) & ~(HugePage - 1);
    const quintptr last = end & ~(HugePage - 1);
    // A huge page or two saves too few faults to pay for asking the kernel
    // whether it has them to spare.
    constexpr quintptr FewestHugePages = 4;
    if (last >= first + FewestHugePages * HugePage
        && QMayaFormats::HugePages::adviceCannotStall((last - first) / HugePage))
        madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
#else
    Q_UNUSED(image);
#endif
}

#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
// Qt 5 has no image allocation limit; Qt 6's, with its default and its
// override from the environment, keeps a header from making the host hold
// gigabytes there too.
int allocationLimitMegabytes()
{
    bool ok = false;
    const int fromEnvironment = qEnvironmentVariableIntValue("QT_IMAGEIO_MAXALLOC", &ok);
    return ok && fromEnvironment >= 0 ? fromEnvironment : 128;
}

bool withinAllocationLimit(const QSize &size)
{
    const int limit = allocationLimitMegabytes();
    const qint64 megabytes = (qint64(size.width()) * 4 * size.height()) >> 20;
    return limit == 0 || megabytes <= limit;
}
#endif

QString allocationFailure(const QSize &size)
{
    return QStringLiteral("the picture of %1 x %2 pixels exceeds the allocation limit")
        .arg(size.width()).arg(size.height());
}

} // namespace

TgaReader::TgaReader(const QString &path)
    : file(new QFile)
    , path(path)
{
    // A file that does not open is noticed by read(), which then gives the
    // null image. Unbuffered, because every read is large or happens once, and a buffer
    // would only add a copy of each row. Only a regular file is opened: a
    // FIFO left under the name would block the host.
    openRegularFile(file.get(), path, QIODevice::ReadOnly | QIODevice::Unbuffered);
}

TgaReader::~TgaReader()
{
    file->close();
    QFile::remove(path);
}

QImage TgaReader::read()
{
    error.clear();
    // Asked first, because Qt warns about seeking and reading a closed file.
    if (!file->isOpen())
        return fail(QStringLiteral("the picture cannot be opened: %1").arg(file->errorString()));
    file->seek(0);
    if (file->read(reinterpret_cast<char *>(&header), sizeof(header)) != qint64(sizeof(header)))
        return fail(QStringLiteral("the picture is shorter than a TGA header"));
    toHostByteOrder(header);

    if (header.pixelDepth != 32 && header.pixelDepth != 24)
        return fail(QStringLiteral("the picture has %1 bits per pixel; only 24 and 32 are read").arg(header.pixelDepth));
    if (!isTrueColourOrGreyType(header.imageType))
        return fail(QStringLiteral("the picture has image type %1, which TGA does not define").arg(header.imageType));
    alphaBits = header.imageDescriptor & Tga::AlphaBitsMask;
    if (alphaBits != 8 && alphaBits != 0)
        return fail(QStringLiteral("the picture has %1 alpha bits; only 0 and 8 are read").arg(alphaBits));
    mirrorHorizontal = (header.imageDescriptor & Tga::RightToLeftBit) != 0;
    mirrorVertical = (header.imageDescriptor & Tga::TopToBottomBit) != 0;

    if (header.imageType != Tga::TrueColor)
        return fail(QStringLiteral("the picture has TGA image type %1; only uncompressed true colour (2) is read").arg(header.imageType));
    const qint64 offset = pixelDataOffset();
    // Checked before the image exists, so that a tiny file announcing a huge
    // picture costs nothing.
    if (!holdsPixelData(offset))
        return fail(QStringLiteral("the picture holds fewer pixels than its %1 x %2 header announces").arg(header.width).arg(header.height));
    file->seek(offset);
    return header.pixelDepth == 32 ? read32() : read24();
}

QImage TgaReader::read24()
{
    QImage image = createImage();
    if (image.isNull())
        return fail(error);

    const int width = header.width;
    const qint64 rowBytes = qint64(width) * 3;
    const int rowsPerRead = readsInOneGo() ? header.height : 1;
    const qint64 bytesPerRead = rowBytes * rowsPerRead;
    const std::unique_ptr<uchar[]> rows(new (std::nothrow) uchar[size_t(bytesPerRead)]);
    if (!rows)
        return fail(allocationFailure(image.size()));
    const TgaPixelRows::WidenRow widen = mirrorHorizontal ? TgaPixelRows::wideners().reversed
                                                          : TgaPixelRows::wideners().forward;
    for (int firstRow = 0; firstRow < header.height; firstRow += rowsPerRead) {
        if (file->read(reinterpret_cast<char *>(rows.get()), bytesPerRead) != bytesPerRead)
            return fail(QStringLiteral("the picture ends before its last row"));
        for (int row = 0; row < rowsPerRead; ++row)
            widen(rows.get() + row * rowBytes, reinterpret_cast<quint32 *>(image.scanLine(imageRowOf(firstRow + row))), width);
    }
    return image;
}

QImage TgaReader::read32()
{
    QImage image = createImage();
    if (image.isNull())
        return fail(error);

    const int width = header.width;
    if (readsInOneGo()) {
        // ARGB32 rows have no padding, so the file's rows land in the image
        // whole, and are turned round there.
        const qint64 bytes = image.sizeInBytes();
        if (file->read(reinterpret_cast<char *>(image.bits()), bytes) != bytes)
            return fail(QStringLiteral("the picture ends before its last row"));
        for (int y = 0; y < header.height; ++y) {
            auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
            TgaPixelRows::fromFileByteOrder(line, width);
            if (mirrorHorizontal)
                TgaPixelRows::reverse(line, width);
        }
        if (!mirrorVertical)
            flipRows(image);
        return image;
    }

    const qint64 rowBytes = image.bytesPerLine();
    for (int fileRow = 0; fileRow < header.height; ++fileRow) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(imageRowOf(fileRow)));
        if (file->read(reinterpret_cast<char *>(line), rowBytes) != rowBytes)
            return fail(QStringLiteral("the picture ends before its last row"));
        TgaPixelRows::fromFileByteOrder(line, width);
        if (mirrorHorizontal)
            TgaPixelRows::reverse(line, width);
    }
    return image;
}

// The pixels follow the Image ID and, when there is one, the colour map, whose
// entries take whole bytes.
qint64 TgaReader::pixelDataOffset() const
{
    qint64 offset = qint64(sizeof(header)) + header.idLength;
    if (header.colorMapType == Tga::ColorMapPresent)
        offset += qint64(header.colorMapLength) * ((header.colorMapEntrySize + 7) / 8);
    return offset;
}

qint64 TgaReader::pixelDataBytes() const
{
    return qint64(header.width) * header.height * (header.pixelDepth / 8);
}

bool TgaReader::holdsPixelData(qint64 offset) const
{
    return file->size() - offset >= pixelDataBytes();
}

bool TgaReader::readsInOneGo() const
{
    return pixelDataBytes() <= OneReadLimit;
}

QImage TgaReader::createImage()
{
    const QSize size(header.width, header.height);
    if (size.isEmpty()) {
        error = QStringLiteral("the picture is %1 x %2 pixels").arg(size.width()).arg(size.height());
        return QImage();
    }
    QImage image;
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    // Through the host's allocation limit, as for every other image format.
    if (!QImageIOHandler::allocateImage(size, QImage::Format_ARGB32, &image)) {
        error = allocationFailure(size);
        return QImage();
    }
#else
    if (!withinAllocationLimit(size)) {
        error = allocationFailure(size);
        return QImage();
    }
    image = QImage(size, QImage::Format_ARGB32);
    if (image.isNull()) {
        error = allocationFailure(size);
        return image;
    }
#endif
    adviseHugePages(image);
    return image;
}

QImage TgaReader::fail(const QString &reason)
{
    error = reason;
    return QImage();
}

// Rows are stored bottom to top unless the descriptor says top to bottom.
int TgaReader::imageRowOf(int fileRow) const
{
    return mirrorVertical ? fileRow : header.height - 1 - fileRow;
}

// Swaps the rows top for bottom in place, for pictures read in one go.
void TgaReader::flipRows(QImage &image) const
{
    const int width = header.width;
    for (int top = 0, bottom = header.height - 1; top < bottom; ++top, --bottom) {
        auto *upper = reinterpret_cast<quint32 *>(image.scanLine(top));
        auto *lower = reinterpret_cast<quint32 *>(image.scanLine(bottom));
        std::swap_ranges(upper, upper + width, lower);
    }
}
