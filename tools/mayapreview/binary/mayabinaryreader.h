/*
    Reader for Maya binary scenes (.mb).

    Fills the same scene model as the ASCII reader, in the same forms:
    node types by their ASCII names, attributes under their short names,
    inline meshes as the packed .vt/.ed/.fc data, connections as plugs.
*/
#ifndef MAYAPREVIEW_MAYABINARYREADER_H
#define MAYAPREVIEW_MAYABINARYREADER_H

#include "mayapreview/scene/bytesdone.h"
#include "mayapreview/scene/mayascene.h"

#include <cstddef>
#include <string>

namespace MayaPreview
{

// Parses a whole Maya binary scene held in memory, FOR4 or FOR8. Returns
// false with a one-line reason in *error when the container is damaged: a
// chunk cut off or larger than what holds it. Chunks and node types it does
// not know are skipped. done, when set, hears between top-level chunks how
// far the reader is; onReference, when set, of every file reference.
bool parseMayaBinary(const char *data, size_t size, MayaScene *scene, std::string *error,
                     const BytesDone &done = BytesDone(), const ReferenceHook &onReference = ReferenceHook());

} // namespace MayaPreview

#endif
