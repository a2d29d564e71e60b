/*
    The four-character ids Maya binary scenes give built-in node types, and
    the names Maya ASCII scenes give the same types.
*/
#ifndef MAYAPREVIEW_MAYATYPEIDS_H
#define MAYAPREVIEW_MAYATYPEIDS_H

#include <cstdint>

namespace MayaPreview
{

// The ASCII name of a built-in node type, or nullptr for an id not known
// (plug-in types are named by the scene's own header instead).
const char *builtInNodeType(uint32_t id);

} // namespace MayaPreview

#endif
