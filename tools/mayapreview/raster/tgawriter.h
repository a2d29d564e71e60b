/*
    Writes pictures as uncompressed 32-bit TGA files.
*/
#ifndef MAYAPREVIEW_TGAWRITER_H
#define MAYAPREVIEW_TGAWRITER_H

#include "mayapreview/raster/image.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace MayaPreview
{

// The whole file: header, bottom-up BGRA rows with 8 alpha bits, and the
// TGA 2.0 footer some readers insist on.
std::vector<char> encodeTga(const Image &image);

// The same file written row by row, so that a large picture is not held
// twice. False when a write fails.
bool writeTga(std::FILE *file, const Image &image);

// Writes under a temporary name in the target's directory and renames it
// into place, so that a reader never finds half a picture.
bool writeFileAtomically(const std::string &path, const std::vector<char> &bytes, std::string *error);
// The same with the content put by write, which returns false on failure.
bool writeFileAtomically(const std::string &path, const std::function<bool(std::FILE *)> &write, std::string *error);

} // namespace MayaPreview

#endif
