/*
 * Packs a picture as a TGA file, in memory or row by row into an open stream, and puts finished
 * files in place through a temporary name. Both encoders share the header and row packing, so the
 * byte layout is set in one spot. The byte-vector form of writeFileAtomically wraps its data in a
 * callback and hands it to the callback form, which opens, writes, closes and renames, in that
 * order.
 */
#include "mayapreview/raster/tgawriter.h"

#include "formats/tgaformat.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <process.h>
#define MAYAPREVIEW_GETPID _getpid
#else
#include <unistd.h>
#define MAYAPREVIEW_GETPID getpid
#endif

namespace MayaPreview
{

namespace
{

namespace Tga = QMayaFormats::Tga;

// 8 alpha bits, origin bottom left.
void putTgaHeader(unsigned char *header, const Image &image)
{
    Tga::writeHeader(header, Tga::TrueColor, unsigned(image.width), unsigned(image.height), 32, 8);
}

void putBgraRow(char *p, const uint32_t *row, int width)
{
    // Shifting instead of copying memory gives the same order on either endianness: 0x80FF4020
    // becomes the bytes 20 40 FF 80.
    for (int x = 0; x < width; ++x) {
        const uint32_t c = row[x];
        *p++ = char(c & 0xff);
        *p++ = char((c >> 8) & 0xff);
        *p++ = char((c >> 16) & 0xff);
        *p++ = char((c >> 24) & 0xff);
    }
}

std::string directoryOf(const std::string &path)
{
    // The slash is kept, so "out/a.tga" gives "out/"; a bare name gives an empty string and the
    // temporary file lands in the current directory.
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

} // namespace

std::vector<char> encodeTga(const Image &image)
{
    // Widened before multiplying, so a large picture does not overflow int.
    const size_t pixelBytes = size_t(image.width) * size_t(image.height) * 4;
    std::vector<char> out(Tga::HeaderSize + pixelBytes + Tga::FooterSize, 0);
    putTgaHeader(reinterpret_cast<unsigned char *>(out.data()), image);
    char *p = out.data() + Tga::HeaderSize;
    // Image keeps its top row first while the file starts at the bottom, hence the walk from the
    // last row; p ends up where the footer goes.
    for (int y = image.height - 1; y >= 0; --y, p += size_t(image.width) * 4)
        putBgraRow(p, image.pixels.data() + size_t(y) * size_t(image.width), image.width);
    Tga::writeFooter(reinterpret_cast<unsigned char *>(p));
    return out;
}

bool writeTga(std::FILE *file, const Image &image)
{
    unsigned char header[Tga::HeaderSize] = {};
    putTgaHeader(header, image);
    if (std::fwrite(header, 1, sizeof(header), file) != sizeof(header))
        return false;
    std::vector<char> row(size_t(image.width) * 4);
    for (int y = image.height - 1; y >= 0; --y) {
        putBgraRow(row.data(), image.pixels.data() + size_t(y) * size_t(image.width), image.width);
        if (std::fwrite(row.data(), 1, row.size(), file) != row.size())
            return false;
    }
    unsigned char footer[Tga::FooterSize];
    Tga::writeFooter(footer);
    return std::fwrite(footer, 1, sizeof(footer), file) == sizeof(footer);
}

bool writeFileAtomically(const std::string &path, const std::vector<char> &bytes, std::string *error)
{
    return writeFileAtomically(
        path, [&bytes](std::FILE *file) { return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size(); },
        error);
}

bool writeFileAtomically(const std::string &path, const std::function<bool(std::FILE *)> &write, std::string *error)
{
    // The process id keeps concurrent runs apart, and sharing the target's directory lets rename
    // work without crossing file systems.
    const std::string base = directoryOf(path) + ".mayapreview-" + std::to_string(long(MAYAPREVIEW_GETPID()));
    std::string temporary;
    std::FILE *file = nullptr;
    for (int attempt = 0; attempt < 100 && !file; ++attempt) {
        temporary = base + "-" + std::to_string(attempt) + ".tmp";
        // "x" refuses an existing file, so a leftover name moves on to the next number; another
        // error ends the search at once.
        file = std::fopen(temporary.c_str(), "wbx");
        if (!file && errno != EEXIST)
            break;
    }
    if (!file) {
        *error = "cannot create a file in the output directory: " + std::string(std::strerror(errno));
        return false;
    }
    const bool written = write(file);
    // Closing flushes buffered bytes, so a full disk may show up only here.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        *error = "cannot write the picture: " + std::string(std::strerror(errno));
        std::remove(temporary.c_str());
        return false;
    }
#ifdef _WIN32
    std::remove(path.c_str()); // rename does not replace on Windows
#endif
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        *error = "cannot move the picture into place: " + std::string(std::strerror(errno));
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace MayaPreview
