/*
    The scene listed rather than drawn: one JSON object per line for each
    mesh instance the picture would hold, then one naming what was left
    out and why.
*/
#ifndef MAYAPREVIEW_SCENEDESCRIPTION_H
#define MAYAPREVIEW_SCENEDESCRIPTION_H

#include "mayapreview/evaluate/sceneevaluator.h"

#include <string>
#include <vector>

namespace MayaPreview
{

// A JSON string literal, quotes included. Bytes that are not UTF-8 become
// U+FFFD, so that any name from a file gives valid JSON.
std::string jsonString(const std::string &text);

// {"path": ..., "vertices": V, "faces": F, "triangles": T, "bbox": [...]}
std::string describedMeshLine(const DescribedMesh &mesh);

// {"skipped": [...]}: the warnings, each a string.
std::string skippedLine(const std::vector<std::string> &warnings);

} // namespace MayaPreview

#endif
