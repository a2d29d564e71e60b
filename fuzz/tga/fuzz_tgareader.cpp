// libFuzzer target: every input is a TGA file handed to the reader exactly as
// the renderer's picture would be, from the file on disk to its deletion.

#include "tga/tgareader.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{

QString picturePath()
{
    // One name per process, so that parallel fuzzing jobs do not meet.
    return QDir::tempPath() + QStringLiteral("/qmaya-fuzz-tga-%1.tga").arg(QCoreApplication::applicationPid());
}

// A second decoder of the same subset, written for plainness rather than
// speed: any difference from the reader is a finding.
QImage decodePlainly(const uint8_t *data, size_t size)
{
    if (size < 18)
        return QImage();
    const auto field16 = [data](int offset) { return int(data[offset]) | int(data[offset + 1]) << 8; };
    const int imageType = data[2];
    const int depth = data[16];
    const int descriptor = data[17];
    const int width = field16(12);
    const int height = field16(14);
    if ((depth != 24 && depth != 32) || imageType != 2 || ((descriptor & 0x0f) != 0 && (descriptor & 0x0f) != 8))
        return QImage();
    size_t offset = 18 + size_t(data[0]);
    if (data[1] == 1)
        offset += size_t(field16(5)) * size_t((data[7] + 7) / 8);
    const size_t bytesPerPixel = size_t(depth / 8);
    if (width == 0 || height == 0 || offset > size || (size - offset) / bytesPerPixel / size_t(width) < size_t(height))
        return QImage();

    QImage image(width, height, QImage::Format_ARGB32);
    const uint8_t *pixel = data + offset;
    for (int fileRow = 0; fileRow < height; ++fileRow) {
        const int y = (descriptor & 0x20) ? fileRow : height - 1 - fileRow;
        for (int fileColumn = 0; fileColumn < width; ++fileColumn, pixel += bytesPerPixel) {
            const int x = (descriptor & 0x10) ? width - 1 - fileColumn : fileColumn;
            image.setPixel(x, y, qRgba(pixel[2], pixel[1], pixel[0], depth == 32 ? pixel[3] : 255));
        }
    }
    return image;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString path = picturePath();
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        if (file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
            std::abort();
    }

    QImage image;
    {
        TgaReader reader(path);
        image = reader.read();
    }
    if (image != decodePlainly(data, size))
        std::abort();
    if (!image.isNull() && image.format() != QImage::Format_ARGB32)
        std::abort();
    // The reader must have deleted its file on every path.
    if (QFile::exists(path))
        std::abort();
    return 0;
}
