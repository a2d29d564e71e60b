#include "tgawriter.h"

#include "tgaformat.h"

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

std::string directoryOf(const std::string &path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

} // namespace

std::vector<char> encodeTga(const Image &image)
{
    namespace Tga = QMayaFormats::Tga;
    const size_t pixelBytes = size_t(image.width) * size_t(image.height) * 4;
    std::vector<char> out(Tga::HeaderSize + pixelBytes + Tga::FooterSize, 0);
    // 8 alpha bits, origin bottom left.
    Tga::writeHeader(reinterpret_cast<unsigned char *>(out.data()), Tga::TrueColor, unsigned(image.width),
                     unsigned(image.height), 32, 8);
    char *p = out.data() + Tga::HeaderSize;
    for (int y = image.height - 1; y >= 0; --y) {
        const uint32_t *row = image.pixels.data() + size_t(y) * size_t(image.width);
        for (int x = 0; x < image.width; ++x) {
            const uint32_t c = row[x];
            *p++ = char(c & 0xff);
            *p++ = char((c >> 8) & 0xff);
            *p++ = char((c >> 16) & 0xff);
            *p++ = char((c >> 24) & 0xff);
        }
    }
    Tga::writeFooter(reinterpret_cast<unsigned char *>(p));
    return out;
}

bool writeFileAtomically(const std::string &path, const std::vector<char> &bytes, std::string *error)
{
    const std::string base = directoryOf(path) + ".mayapreview-" + std::to_string(long(MAYAPREVIEW_GETPID()));
    std::string temporary;
    std::FILE *file = nullptr;
    for (int attempt = 0; attempt < 100 && !file; ++attempt) {
        temporary = base + "-" + std::to_string(attempt) + ".tmp";
        file = std::fopen(temporary.c_str(), "wbx");
        if (!file && errno != EEXIST)
            break;
    }
    if (!file) {
        *error = "cannot create a file in the output directory: " + std::string(std::strerror(errno));
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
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
