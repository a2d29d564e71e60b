// Time of polySmoothFace through the operation table on a closed mesh of
// about 100,000 quads (a torus grid, so every vertex has four neighbours
// and nothing is a border), one and two levels, with and without UVs.
//
//   bench_smooth [ROUNDS]    median of ROUNDS runs each (default 5)

#include "common/timing.h"
#include "mayapreview/geometry/operation.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

using namespace MayaPreview;

namespace
{

// n x m quads on a torus, with one UV per grid point (seams repeated).
PolyMesh torusGrid(int n, int m, bool withUVs)
{
    PolyMeshBuilder b;
    b.reservePoints(size_t(n) * size_t(m));
    const double twoPi = 2 * std::acos(-1.0);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < m; ++j) {
            // i runs around the vertical axis and j around the tube. The ring radius is 3 and the
            // tube radius 1, so the surface never meets itself.
            const double u = twoPi * i / n, v = twoPi * j / m;
            b.addPoint({(3 + std::cos(v)) * std::cos(u), std::sin(v), (3 + std::cos(v)) * std::sin(u)});
        }
    }
    // The modulo closes the grid: with n = 400 and m = 250, at(400, 0) is point 0 again, so the
    // last quads share the first points. The numbering has to match the order of the addPoint loop
    // above.
    const auto at = [&](int i, int j) { return uint32_t((i % n) * m + (j % m)); };
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < m; ++j)
            b.addFace({at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
    }
    PolyMesh mesh = b.take();
    if (withUVs) {
        UVSet set;
        set.name = "map1";
        // Both loops run one step further than the point loops, so the seam has UVs at 1 as well
        // as at 0. A 400 x 250 grid gets 401 x 251 = 100,651 UVs for its 100,000 points.
        for (int i = 0; i <= n; ++i) {
            for (int j = 0; j <= m; ++j) {
                set.uvs.push_back(float(i) / n);
                set.uvs.push_back(float(j) / m);
            }
        }
        // The stride is m + 1 and nothing wraps, unlike at().
        const auto uv = [&](int i, int j) { return int32_t(i * (m + 1) + j); };
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < m; ++j) {
                // Same corner order as in addFace, since these indices are matched to face corners
                // by position alone.
                for (int32_t c : {uv(i, j), uv(i + 1, j), uv(i + 1, j + 1), uv(i, j + 1)})
                    set.cornerUVs.push_back(c);
            }
        }
        mesh.uvSets.push_back(set);
    }
    return mesh;
}

} // namespace

int main(int argc, char **argv)
{
    // atoi gives 0 for text that is no number; the lower bound of 1 keeps at least one sample for
    // the median.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const Operation *op = findOperation("polySmoothFace");
    if (!op) {
        std::fprintf(stderr, "no polySmoothFace operation\n");
        return 1;
    }
    for (bool withUVs : {false, true}) {
        // Built once outside the timed part and shared by the runs at both levels.
        const auto mesh = std::make_shared<PolyMesh>(torusGrid(400, 250, withUVs));
        for (int levels : {1, 2}) {
            SceneNode node;
            node.type = "polySmoothFace";
            node.attributes["dv"].numbers = {double(levels)};
            node.attributes["sdt"].numbers = {2.0};
            node.attributes["suv"].numbers = {withUVs ? 1.0 : 0.0};
            OperationInput in(node);
            in.inputs.push_back(ShapeValue{mesh, nullptr, nullptr});
            std::vector<double> times;
            size_t faces = 0;
            for (int r = 0; r < rounds; ++r) {
                // Declared inside the loop, so each round starts from an empty result, and
                // releasing it comes after the clock has been read.
                ShapeValue out;
                std::string why;
                const auto start = BenchTiming::Clock::now();
                if (!op->apply(in, &out, &why)) {
                    std::fprintf(stderr, "polySmoothFace failed: %s\n", why.c_str());
                    return 1;
                }
                times.push_back(BenchTiming::secondsSince(start));
                faces = out.mesh->faceCount();
            }
            const double t = BenchTiming::median(times);
            // The rate counts faces produced, not faces read: 400,000 made in 0.1 s prints as 4.0
            // M faces/s.
            std::printf("%zu faces%s, %d level%s: %.3f s -> %zu faces (%.1f M faces/s made), budgeted %.1f MiB\n",
                        mesh->faceCount(), withUVs ? " with UVs" : "", levels, levels > 1 ? "s" : "", t, faces,
                        faces / t / 1e6, op->size(in) / 1048576.0);
        }
    }
    return 0;
}
