/*
 * Fills a Geometry's normals from its positions and triangle list, replacing what was there. Each
 * triangle adds its unscaled cross product to its three vertices, and a second pass brings the
 * sums to unit length.
 */
#include "mayapreview/geometry/meshnormals.h"

#include "mayapreview/math/previewmath.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace MayaPreview
{

void computeSharedVertexNormals(Geometry *g)
{
    const size_t vertexCount = g->positions.size() / 3;
    std::vector<float> &n = g->normals;
    n.assign(vertexCount * 3, 0.0f);
    const float *p = g->positions.data();
    const std::vector<uint32_t> &t = g->triangles;
    for (size_t i = 0; i + 2 < t.size(); i += 3) {
        const uint32_t a = t[i], b = t[i + 1], c = t[i + 2];
        // Checked before any position is read; one bad index drops the whole triangle.
        if (a >= vertexCount || b >= vertexCount || c >= vertexCount)
            continue;
        const float ux = p[b * 3] - p[a * 3], uy = p[b * 3 + 1] - p[a * 3 + 1], uz = p[b * 3 + 2] - p[a * 3 + 2];
        const float vx = p[c * 3] - p[a * 3], vy = p[c * 3 + 1] - p[a * 3 + 1], vz = p[c * 3 + 2] - p[a * 3 + 2];
        // The cross product's length is twice the area: weights come free.
        const float nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
        for (const uint32_t v : {a, b, c}) {
            n[v * 3] += nx;
            n[v * 3 + 1] += ny;
            n[v * 3 + 2] += nz;
        }
    }
    for (size_t v = 0; v < vertexCount; ++v) {
        float *q = &n[v * 3];
        const float len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
        // A vertex without triangles, or whose sum cancels out, keeps a zero normal instead of
        // being divided by zero. A sum of infinite or NaN length is left unscaled.
        if (len > 0.0f && std::isfinite(len)) {
            q[0] /= len;
            q[1] /= len;
            q[2] /= len;
        }
    }
}

} // namespace MayaPreview
