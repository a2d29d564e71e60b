// Construction history on a large mesh: a chain of twenty modelling steps
// (tweaks, extrusions, a mirror, merges, split rings, soft edges, normals,
// moves) on an inline mesh of about 100,000 quads, evaluated as a scene is;
// reported against the target of half a second, and against reading and
// drawing the same mesh without its history. Then sixteen meshes of 10,000
// quads with the same chain each. Each on one thread and on every core.

#include "common/timing.h"
#include "mayapreview/ascii/mayaasciiparser.h"
#include "mayapreview/evaluate/sceneevaluator.h"

#include <cstdio>
#include <string>
#include <vector>

using namespace MayaPreview;
using namespace BenchTiming;

namespace
{

// An n x n grid of quads in the xz plane as Maya writes an inline mesh:
// vertices row by row, the edges along the rows first, then across.
std::string gridMesh(int n, const std::string &name)
{
    // A row of n quads has n + 1 vertices; for n = 2 that makes 9 vertices in rows of 3.
    const int v = n + 1;
    std::string s = "createNode transform -n \"" + name + "\";\ncreateNode mesh -n \"" + name + "Shape\" -p \"" + name
        + "\";\n\tsetAttr \".io\" yes;\n";
    s += "\tsetAttr -s " + std::to_string(v * v) + " \".vt[0:" + std::to_string(v * v - 1) + "]\"";
    for (int j = 0; j < v; ++j) {
        for (int i = 0; i < v; ++i)
            s += " " + std::to_string(double(i) / n - 0.5) + " 0 " + std::to_string(double(j) / n - 0.5);
    }
    // Edges along the rows take the numbers 0 to horizontal - 1 and those across follow. For n = 2
    // there are 6 of each, so the first edge across is number 6. The faces below rely on this
    // numbering and on the order of the two loops.
    const int horizontal = v * n, edges = horizontal + n * v;
    s += ";\n\tsetAttr -s " + std::to_string(edges) + " \".ed[0:" + std::to_string(edges - 1) + "]\"";
    for (int j = 0; j < v; ++j) {
        for (int i = 0; i < n; ++i)
            s += " " + std::to_string(j * v + i) + " " + std::to_string(j * v + i + 1) + " 1";
    }
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < v; ++i)
            s += " " + std::to_string(j * v + i) + " " + std::to_string((j + 1) * v + i) + " 1";
    }
    s += ";\n\tsetAttr -s " + std::to_string(n * n) + " \".fc[0:" + std::to_string(n * n - 1) + "]\" -type \"polyFaces\"";
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            // A face lists its edges as a closed loop, and an edge e walked from its end to its
            // start is written as -e - 1, since edge 0 has no negative. For n = 2 the first face
            // has bottom 0, top 2 and left 6 and becomes "f 4 0 7 -3 -7", which visits the
            // vertices 0, 1, 4, 3 and returns to 0.
            const int bottom = j * n + i, top = (j + 1) * n + i, left = horizontal + j * v + i;
            s += " f 4 " + std::to_string(bottom) + " " + std::to_string(left + 1) + " " + std::to_string(-top - 1) + " "
                + std::to_string(-left - 1);
        }
    }
    return s + ";\n";
}

// One node of the history: its node type, and the setAttr lines written right after its
// createNode, which apply to the node just created.
struct Step {
    const char *type;
    std::string settings;
};

// Writes two meshes: the grid, marked as intermediate and holding the data, and the result, which
// has no data of its own and takes its shape through a connection. The prefix goes before each
// node name, so that several chains fit in one scene.
std::string chain(int n, bool withHistory, const std::string &prefix)
{
    const std::string grid = prefix + "grid", result = prefix + "result";
    std::string s = gridMesh(n, grid) + "createNode transform -n \"" + result + "\";\ncreateNode mesh -n \"" + result
        + "Shape\" -p \"" + result + "\";\n";
    // The plain variant keeps both meshes and connects them directly, so the difference between
    // the two timings is the steps alone.
    if (!withHistory)
        return s + "connectAttr \"" + grid + "Shape.o\" \"" + result + "Shape.i\";\n";
    // Roughly a tenth of the faces. The range includes its end: for n = 316 it is f[0:9985], which
    // is 9986 faces.
    const std::string some = "\"f[0:" + std::to_string(n * n / 10) + "]\"";
    // The order matters: the component numbers of a step refer to the mesh that the step before it
    // hands on, so moving or removing a step changes what later ones act on. The fixed ranges
    // reach up to vertex 300 and face 199, so n must be large enough to have them. The number of
    // steps is repeated in the labels in main.
    const std::vector<Step> steps = {
        {"polyTweak", "\tsetAttr -s 3 \".tk[0:2]\" -type \"float3\" 0 0.1 0 0 0.2 0 0 0.1 0;\n"},
        {"polyExtrudeFace", "\tsetAttr \".ics\" -type \"componentList\" 1 " + some + ";\n\tsetAttr \".ltz\" 0.01;\n"},
        {"polyTweak", "\tsetAttr -s 1 \".tk[5]\" -type \"float3\" 0 0.05 0;\n"},
        {"polySoftEdge", "\tsetAttr \".ics\" -type \"componentList\" 1 \"e[*]\";\n\tsetAttr \".a\" 40;\n"},
        {"polyMoveVertex", "\tsetAttr \".ics\" -type \"componentList\" 1 \"vtx[0:100]\";\n\tsetAttr \".ty\" 0.02;\n"},
        {"polyExtrudeFace", "\tsetAttr \".ics\" -type \"componentList\" 1 \"f[0:99]\";\n\tsetAttr \".ltz\" 0.02;\n"},
        {"polyNormal", "\tsetAttr \".ics\" -type \"componentList\" 1 \"f[0:9]\";\n\tsetAttr \".nm\" 0;\n"},
        {"polyNormal", "\tsetAttr \".ics\" -type \"componentList\" 1 \"f[0:9]\";\n\tsetAttr \".nm\" 0;\n"},
        {"polySplitRing", "\tsetAttr \".ics\" -type \"componentList\" 1 \"e[1]\";\n\tsetAttr \".wt\" 0.5;\n"},
        {"polyMoveFace", "\tsetAttr \".ics\" -type \"componentList\" 1 \"f[10:20]\";\n\tsetAttr \".ty\" 0.01;\n"},
        {"polyMergeVert", "\tsetAttr \".ics\" -type \"componentList\" 1 \"vtx[0:50]\";\n\tsetAttr \".d\" 0.0001;\n"},
        {"polyTweak", "\tsetAttr -s 1 \".tk[7]\" -type \"float3\" 0 0.05 0;\n"},
        {"polyMirror", "\tsetAttr \".ax\" 0;\n\tsetAttr \".ad\" 1;\n\tsetAttr \".mm\" 1;\n"},
        {"polySoftEdge", "\tsetAttr \".ics\" -type \"componentList\" 1 \"e[*]\";\n\tsetAttr \".a\" 30;\n"},
        {"polyExtrudeFace", "\tsetAttr \".ics\" -type \"componentList\" 1 \"f[100:199]\";\n\tsetAttr \".ltz\" 0.01;\n"},
        {"polyTweak", "\tsetAttr -s 1 \".tk[9]\" -type \"float3\" 0 0.05 0;\n"},
        {"polyMoveVertex", "\tsetAttr \".ics\" -type \"componentList\" 1 \"vtx[200:300]\";\n\tsetAttr \".ty\" 0.02;\n"},
        {"deleteComponent", "\tsetAttr \".dc\" -type \"componentList\" 1 \"f[5]\";\n"},
        {"polyTriangulate", "\tsetAttr \".ics\" -type \"componentList\" 1 \"f[0:9]\";\n"},
        {"polyTweak", "\tsetAttr -s 1 \".tk[11]\" -type \"float3\" 0 0.05 0;\n"},
    };
    // Holds the output plug the next node reads from, starting at the grid's shape; each turn
    // connects it and then moves it on.
    std::string previous = grid + "Shape.o";
    for (size_t i = 0; i < steps.size(); ++i) {
        const std::string name = prefix + "step" + std::to_string(i);
        // deleteComponent names its plugs differently from the other types here: step16.out goes
        // into step17.ig, and step17.og into step18.ip. The type is turned into a std::string so
        // that the text is compared and not the pointer.
        const std::string input = std::string(steps[i].type) == "deleteComponent" ? ".ig" : ".ip";
        s += "createNode " + std::string(steps[i].type) + " -n \"" + name + "\";\n" + steps[i].settings;
        s += "connectAttr \"" + previous + "\" \"" + name + input + "\";\n";
        previous = name + (input == ".ig" ? ".og" : ".out");
    }
    return s + "connectAttr \"" + previous + "\" \"" + result + "Shape.i\";\n";
}

// Copies get the prefixes c0, c1 and so on, because equal node names would make the connections
// ambiguous. A single chain needs no prefix.
std::string chainScene(int n, bool withHistory, int copies = 1)
{
    std::string s = "//Maya ASCII 2020 scene\nrequires maya \"2020\";\ncurrentUnit -l centimeter -a degree -t film;\n";
    for (int i = 0; i < copies; ++i)
        s += chain(n, withHistory, copies > 1 ? "c" + std::to_string(i) : std::string());
    return s;
}

// Parses afresh in each call, so that no run profits from an earlier one's work, and times the
// evaluation alone. Returns -1 on failure and then leaves both counters as they were.
double evaluateOnce(const std::string &text, int threads, size_t *faces, size_t *warnings)
{
    MayaScene scene;
    std::string error;
    if (!parseMayaAscii(text.data(), text.size(), &scene, &error)) {
        std::fprintf(stderr, "cannot read: %s\n", error.c_str());
        return -1.0;
    }
    const Clock::time_point start = Clock::now();
    EvaluatedScene out;
    if (!evaluateScene(scene, std::string(), &out, &error, threads)) {
        std::fprintf(stderr, "cannot evaluate: %s\n", error.c_str());
        return -1.0;
    }
    const double seconds = secondsSince(start);
    *faces = 0;
    // Counts after the clock has been read. Despite its name the counter holds triangles, so a
    // plain grid of 99,856 quads gives 199,712.
    for (const DrawItem &item : out.items)
        *faces += item.geometry->triangles.size() / 3;
    *warnings = out.warnings.size();
    return seconds;
}

} // namespace

int main()
{
    struct Scene {
        const char *what;
        int n, copies;
        bool history;
        const char *target;
    };
    // Each mesh size comes first without and then with its history, so the cost of the steps can
    // be read off as the difference of two neighbouring lines. The sixteen small meshes hold
    // 160,000 quads together.
    const Scene scenes[] = {
        {"the same mesh without history", 316, 1, false, ""},
        {"20 modelling steps on 99,856 quads", 316, 1, true, " (target 0.5 s)"}, // 316: 99,856 quads
        {"16 meshes without history", 100, 16, false, ""},
        {"16 meshes of 10,000 quads, 20 steps each", 100, 16, true, ""},
    };
    for (const Scene &scene : scenes) {
        // The text is built once per scene, and its cost is in none of the timings.
        const std::string text = chainScene(scene.n, scene.history, scene.copies);
        // A thread count of 0 stands for every core.
        for (const int threads : {1, 0}) {
            std::vector<double> runs;
            size_t triangles = 0, warnings = 0;
            for (int i = 0; i < 5; ++i)
                runs.push_back(evaluateOnce(text, threads, &triangles, &warnings));
            // The median of five is the third smallest, so one or two disturbed runs do not shift
            // it. The counts are those of the last run.
            std::printf("%s: %.3f s to evaluate (median of 5, %s), %zu triangles, %zu warnings%s\n", scene.what,
                        median(runs), threads == 1 ? "one thread" : "every core", triangles, warnings, scene.target);
        }
    }
    return 0;
}
