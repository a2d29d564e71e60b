/*
    Bounded walk over the IFF container of Maya binary scenes, in its two
    flavours: "FOR4" with 32-bit sizes and leaves padded to 4 bytes, and
    "FOR8" with 4 meaningless bytes after each id, 64-bit sizes and leaves
    padded to 8 bytes.
*/
#ifndef MAYAPREVIEW_IFFREADER_H
#define MAYAPREVIEW_IFFREADER_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace MayaPreview
{

enum class IffFlavour { Iff32, Iff64 };

struct IffChunk {
    uint32_t id = 0;
    uint32_t groupType = 0;     // the form or list type; 0 for a leaf
    bool isGroup = false;
    const char *data = nullptr; // a leaf's bytes, or a group's children after its type
    size_t size = 0;
    size_t offset = 0;          // of the chunk header, from the start of the file
};

constexpr uint32_t fourCC(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8
        | uint32_t(uint8_t(s[3]));
}

inline uint32_t readU32(const char *p)
{
    const auto *b = reinterpret_cast<const uint8_t *>(p);
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
}

// An id as text for messages: the four characters when printable, hex otherwise.
std::string fourCCText(uint32_t id);

// True when the bytes begin a Maya scene form: FOR4 with "Maya" at 8, or
// FOR8 with "Maya" at 16.
bool isMayaIff(const char *data, size_t size, IffFlavour *flavour);

// Steps through the chunks of one span (a file's top form or a group's
// children). Every size is checked against the bytes the span has left
// before the chunk is handed out, so a chunk's data is always readable.
class IffWalker
{
public:
    enum class Step { Chunk, End, Broken };

    IffWalker(const char *fileStart, const char *begin, const char *end, IffFlavour flavour);

    Step next(IffChunk *chunk);
    // Why the last step was Broken, in one line.
    const std::string &error() const { return m_error; }

private:
    Step fail(std::string reason);
    bool isGroupId(uint32_t id) const;

    const char *m_fileStart;
    const char *m_p;
    const char *m_end;
    IffFlavour m_flavour;
    std::string m_error;
};

} // namespace MayaPreview

#endif
