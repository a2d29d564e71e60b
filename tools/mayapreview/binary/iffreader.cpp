/*
 * Walks the chunks of one span of an IFF container and reports each as a leaf or a group. A caller
 * first settles the flavour with isMayaIff, since header size, size field, group ids and padding
 * all depend on it. IffWalker::next then moves m_p forward by one chunk per call; groups are
 * stepped over whole, so descending takes a second walker over the group's data.
 */
#include "mayapreview/binary/iffreader.h"

#include "formats/scenesignature.h"

#include <cstring>

namespace MayaPreview
{

namespace
{

uint64_t readU64(const char *p)
{
    // The high word is widened before the shift, as shifting a 32-bit value by 32 is undefined.
    return uint64_t(readU32(p)) << 32 | readU32(p + 4);
}

} // namespace

std::string fourCCText(uint32_t id)
{
    std::string text;
    bool printable = true;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char((id >> shift) & 0xff);
        printable = printable && c >= 0x20 && c < 0x7f;
        text += c;
    }
    // One unprintable byte turns the whole id to hex, leading zeros kept: 1 gives 0x00000001.
    if (printable)
        return '"' + text + '"';
    static const char digits[] = "0123456789abcdef";
    std::string hex = "0x";
    for (int shift = 28; shift >= 0; shift -= 4)
        hex += digits[(id >> shift) & 0xf];
    return hex;
}

bool isMayaIff(const char *data, size_t size, IffFlavour *flavour)
{
    if (QMayaFormats::sceneSignatureOf(data, size) != QMayaFormats::SceneSignature::MayaBinary)
        return false;
    *flavour = std::memcmp(data, QMayaFormats::Iff64Form, QMayaFormats::IffTagLength) == 0 ? IffFlavour::Iff64
                                                                                              : IffFlavour::Iff32;
    return true;
}

IffWalker::IffWalker(const char *fileStart, const char *begin, const char *end, IffFlavour flavour)
    : m_fileStart(fileStart)
    , m_p(begin)
    , m_end(end)
    , m_flavour(flavour)
{
}

bool IffWalker::isGroupId(uint32_t id) const
{
    if (m_flavour == IffFlavour::Iff32)
        return id == fourCC("FOR4") || id == fourCC("LIS4") || id == fourCC("CAT4");
    return id == fourCC("FOR8") || id == fourCC("LIS8") || id == fourCC("CAT8");
}

IffWalker::Step IffWalker::fail(std::string reason)
{
    m_error = std::move(reason);
    // Ends the walk: Broken is returned once, and a further next() gives End, with m_error still
    // set.
    m_p = m_end;
    return Step::Broken;
}

IffWalker::Step IffWalker::next(IffChunk *chunk)
{
    if (m_p >= m_end)
        return Step::End;
    const size_t offset = size_t(m_p - m_fileStart);
    const size_t left = size_t(m_end - m_p);
    const size_t headerSize = m_flavour == IffFlavour::Iff32 ? 8 : 16;
    if (left < headerSize)
        return fail("chunk header at offset " + std::to_string(offset) + " is cut off");
    const uint32_t id = readU32(m_p);
    // FOR8 puts four bytes of no meaning between the id and the size.
    const uint64_t size = m_flavour == IffFlavour::Iff32 ? readU32(m_p + 4) : readU64(m_p + 8);
    const size_t room = left - headerSize;
    // Compared in 64 bits before size is narrowed or added to a pointer, so a huge size cannot
    // wrap. With 20 bytes left in Iff32, room is 12 and a size of 13 fails.
    if (size > room) {
        return fail("chunk " + fourCCText(id) + " at offset " + std::to_string(offset) + " claims "
                    + std::to_string(size) + " bytes where " + std::to_string(room) + " are left");
    }
    chunk->id = id;
    chunk->offset = offset;
    const char *data = m_p + headerSize;
    if (isGroupId(id)) {
        if (size < 4)
            return fail("group " + fourCCText(id) + " at offset " + std::to_string(offset) + " has no type");
        chunk->isGroup = true;
        chunk->groupType = readU32(data);
        chunk->data = data + 4;
        // The size counts the type too: a group of size 12 has 8 bytes of children.
        chunk->size = size_t(size) - 4;
        // A group is followed by no padding, even in FOR8.
        m_p = data + size;
        return Step::Chunk;
    }
    chunk->isGroup = false;
    chunk->groupType = 0;
    chunk->data = data;
    chunk->size = size_t(size);
    const size_t align = m_flavour == IffFlavour::Iff32 ? 4 : 8;
    // Rounds up to the alignment; the outer modulo adds nothing to an exact multiple. In Iff32, 5
    // becomes 8 and 8 stays 8.
    const size_t padded = size_t(size) + (align - size_t(size) % align) % align;
    // The last leaf of a span may come without its padding.
    m_p = padded >= room ? m_end : data + padded;
    return Step::Chunk;
}

} // namespace MayaPreview
