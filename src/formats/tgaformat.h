/*
    The parts of the TGA (Truevision) format this project writes and reads:
    the 18-byte header, the image type codes, the descriptor bits and the
    TGA 2.0 footer. Two-byte header fields are little-endian.

    Standard C++ only, so that the plug-in's reader, the preview renderer's
    writer and the test builders share one definition.
*/
#ifndef QMAYA_TGAFORMAT_H
#define QMAYA_TGAFORMAT_H

#include <cstddef>
#include <cstdint>

namespace QMayaFormats
{
namespace Tga
{

constexpr std::size_t HeaderSize = 18;

// Byte offsets of the header fields.
constexpr std::size_t IdLengthOffset = 0;
constexpr std::size_t ColorMapTypeOffset = 1;
constexpr std::size_t ImageTypeOffset = 2;
constexpr std::size_t ColorMapFirstEntryOffset = 3;
constexpr std::size_t ColorMapLengthOffset = 5;
constexpr std::size_t ColorMapEntrySizeOffset = 7;
constexpr std::size_t XOriginOffset = 8;
constexpr std::size_t YOriginOffset = 10;
constexpr std::size_t WidthOffset = 12;
constexpr std::size_t HeightOffset = 14;
constexpr std::size_t PixelDepthOffset = 16;
constexpr std::size_t DescriptorOffset = 17;

// Image Type codes.
enum ImageType : std::uint8_t {
    NoImageData = 0,
    ColorMapped = 1,
    TrueColor = 2,
    BlackAndWhite = 3,
    RunLengthColorMapped = 9,
    RunLengthTrueColor = 10,
    RunLengthBlackAndWhite = 11,
};

constexpr std::uint8_t ColorMapPresent = 1;

// Image Descriptor bits: the alpha depth and where the first pixel sits.
constexpr std::uint8_t AlphaBitsMask = 0x0f;
constexpr std::uint8_t RightToLeftBit = 0x10;
constexpr std::uint8_t TopToBottomBit = 0x20;

// The TGA 2.0 footer: extension and developer area offsets (none here),
// then the signature with its full stop and NUL.
constexpr std::size_t FooterSize = 26;
constexpr std::size_t FooterSignatureOffset = 8;
constexpr char FooterSignature[] = "TRUEVISION-XFILE.";
constexpr std::size_t FooterSignatureSize = sizeof(FooterSignature); // with the NUL
static_assert(FooterSignatureOffset + FooterSignatureSize == FooterSize, "footer layout");

inline void putLittle16(unsigned char *at, unsigned value)
{
    at[0] = static_cast<unsigned char>(value & 0xff);
    at[1] = static_cast<unsigned char>((value >> 8) & 0xff);
}

// Fills an 18-byte header for an image without ID or colour map.
inline void writeHeader(unsigned char *header, std::uint8_t imageType, unsigned width, unsigned height,
                        std::uint8_t pixelDepth, std::uint8_t descriptor)
{
    for (std::size_t i = 0; i < HeaderSize; ++i)
        header[i] = 0;
    header[ImageTypeOffset] = imageType;
    putLittle16(header + WidthOffset, width);
    putLittle16(header + HeightOffset, height);
    header[PixelDepthOffset] = pixelDepth;
    header[DescriptorOffset] = descriptor;
}

// Fills a 26-byte footer that names no extension or developer area.
inline void writeFooter(unsigned char *footer)
{
    for (std::size_t i = 0; i < FooterSignatureOffset; ++i)
        footer[i] = 0;
    for (std::size_t i = 0; i < FooterSignatureSize; ++i)
        footer[FooterSignatureOffset + i] = static_cast<unsigned char>(FooterSignature[i]);
}

} // namespace Tga
} // namespace QMayaFormats

#endif
