/*
 * Writes JSON by hand as single-line strings: one object for a mesh, one for the list of warnings.
 * Text of either kind passes through jsonString, which takes it one UTF-8 sequence at a time, and
 * box corners pass through jsonNumber. Nothing is kept between calls, and the returned lines have
 * no line break at the end, so the caller adds it.
 */
#include "mayapreview/scenedescription.h"

#include <cmath>
#include <cstdio>

namespace MayaPreview
{

namespace
{

// The length of the well-formed UTF-8 sequence at s[i], 0 if there is none.
size_t utf8Length(const std::string &s, size_t i)
{
    const unsigned char c = (unsigned char)s[i];
    size_t n = 0;
    unsigned int code = 0;
    if (c < 0x80)
        return 1;
    // 0xc0 and 0xc1 could only begin overlong two-byte forms; leaving them out here is why the
    // check at the end has no case for n == 2.
    if (c >= 0xc2 && c <= 0xdf) {
        n = 2;
        code = c & 0x1f;
    } else if (c >= 0xe0 && c <= 0xef) {
        n = 3;
        code = c & 0x0f;
    } else if (c >= 0xf0 && c <= 0xf4) {
        n = 4;
        code = c & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is malformed, and the loop below may then index
    // without checking.
    if (i + n > s.size())
        return 0;
    for (size_t k = 1; k < n; ++k) {
        const unsigned char t = (unsigned char)s[i + k];
        if ((t & 0xc0) != 0x80)
            return 0;
        // Each further byte adds six bits: e2 82 ac gives 0x2, then 0x82, then 0x20ac.
        code = code << 6 | (t & 0x3f);
    }
    // Overlong forms, surrogates and code points past U+10FFFF.
    if ((n == 3 && code < 0x800) || (n == 4 && (code < 0x10000 || code > 0x10ffff))
        || (code >= 0xd800 && code <= 0xdfff))
        return 0;
    return n;
}

// JSON has no infinities or NaNs; a box of no finite vertex is null.
std::string jsonNumber(double value)
{
    if (!std::isfinite(value))
        return "null";
    char buffer[32];
    // Nine significant digits; the longest results, such as -1.23456789e-308, take 16 characters
    // and fit the buffer.
    std::snprintf(buffer, sizeof buffer, "%.9g", value);
    return buffer;
}

} // namespace

std::string jsonString(const std::string &text)
{
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = (unsigned char)text[i];
        const size_t n = utf8Length(text, i);
        // Only one byte is passed over, so a valid character right after a bad byte is kept; e2 82
        // at the end of the text gives two replacements.
        if (n == 0) {
            out += "\\ufffd";
            ++i;
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7f) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
            out += buffer;
        } else {
            out.append(text, i, n);
        }
        i += n;
    }
    return out + '"';
}

std::string describedMeshLine(const DescribedMesh &mesh)
{
    const double box[6] = {mesh.boxMin.x, mesh.boxMin.y, mesh.boxMin.z, mesh.boxMax.x, mesh.boxMax.y, mesh.boxMax.z};
    std::string line = "{\"path\": " + jsonString(mesh.path) + ", \"vertices\": " + std::to_string(mesh.vertices)
        + ", \"faces\": " + std::to_string(mesh.faces) + ", \"triangles\": " + std::to_string(mesh.triangles)
        + ", \"bbox\": [";
    // Each corner value turns null by itself, so the array has six entries even for a box without
    // finite vertices.
    for (int i = 0; i < 6; ++i)
        line += (i ? ", " : "") + jsonNumber(box[i]);
    return line + "]}";
}

std::string skippedLine(const std::vector<std::string> &warnings)
{
    std::string line = "{\"skipped\": [";
    for (size_t i = 0; i < warnings.size(); ++i)
        line += (i ? ", " : "") + jsonString(warnings[i]);
    return line + "]}";
}

} // namespace MayaPreview
