/*
    Writes pictures as uncompressed 32-bit TGA files.
*/
#ifndef MAYAPREVIEW_TGAWRITER_H
#define MAYAPREVIEW_TGAWRITER_H

#include "image.h"

#include <string>
#include <vector>

namespace MayaPreview
{

// The whole file: header, bottom-up BGRA rows with 8 alpha bits, and the
// TGA 2.0 footer some readers insist on.
std::vector<char> encodeTga(const Image &image);

// Writes under a temporary name in the target's directory and renames it
// into place, so that a reader never finds half a picture.
bool writeFileAtomically(const std::string &path, const std::vector<char> &bytes, std::string *error);

} // namespace MayaPreview

#endif
