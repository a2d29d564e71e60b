/*
    How a reader tells the owner of a scene's bytes how far it is done with
    them: everything before the offset it reports is never looked at again,
    so a mapped file can give those pages back while the rest is read.
*/
#ifndef MAYAPREVIEW_BYTESDONE_H
#define MAYAPREVIEW_BYTESDONE_H

#include <cstddef>
#include <functional>

namespace MayaPreview
{

using BytesDone = std::function<void(size_t offset)>;

// Readers report at most once per this many bytes read: what is behind
// the reader stays resident up to this much, and a binary scene's model is
// about as large as its file, so a coarse step shows in the reading's peak.
const size_t BytesDoneStep = size_t(2) << 20;

} // namespace MayaPreview

#endif
