/*
    The signatures that open a Maya scene file, as Maya writes them.

    Maya ASCII begins with a "//Maya ASCII" comment line. Maya binary is an
    IFF file whose outer form is of type "Maya": a FOR4 form carries a 32-bit
    size, a FOR8 form 4 bytes of padding and a 64-bit size before its type.
    Maya's IFF images begin with FOR4 too, so the type decides.

    Standard C++ only: the plug-in, the preview renderer and the tests share
    this one definition.
*/
#ifndef QMAYA_SCENESIGNATURE_H
#define QMAYA_SCENESIGNATURE_H

#include <cstddef>
#include <cstring>

namespace QMayaFormats
{

constexpr char AsciiSignature[] = "//Maya ASCII";
constexpr char Iff32Form[] = "FOR4";
constexpr char Iff64Form[] = "FOR8";
constexpr char MayaFormType[] = "Maya";
constexpr std::size_t SignatureLength = sizeof(AsciiSignature) - 1;
constexpr std::size_t IffTagLength = 4;
constexpr std::size_t Iff32TypeOffset = 8;
constexpr std::size_t Iff64TypeOffset = 16;

// Enough leading bytes to tell every signature.
constexpr std::size_t SceneProbeLength = Iff64TypeOffset + IffTagLength;

enum class SceneSignature { None, MayaAscii, MayaBinary };

namespace Detail
{
inline bool bytesAt(const char *data, std::size_t size, std::size_t offset, const char *tag, std::size_t length)
{
    return size >= offset + length && std::memcmp(data + offset, tag, length) == 0;
}

inline bool isIffScene(const char *data, std::size_t size, const char *form, std::size_t typeOffset)
{
    return bytesAt(data, size, 0, form, IffTagLength)
        && bytesAt(data, size, typeOffset, MayaFormType, IffTagLength);
}
} // namespace Detail

// The strict test: a signature exactly where Maya puts it, nothing else.
inline SceneSignature sceneSignatureOf(const char *data, std::size_t size)
{
    if (Detail::bytesAt(data, size, 0, AsciiSignature, SignatureLength))
        return SceneSignature::MayaAscii;
    if (Detail::isIffScene(data, size, Iff32Form, Iff32TypeOffset)
        || Detail::isIffScene(data, size, Iff64Form, Iff64TypeOffset))
        return SceneSignature::MayaBinary;
    return SceneSignature::None;
}

} // namespace QMayaFormats

#endif
