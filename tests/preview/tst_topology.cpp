// Operations that change a mesh's topology or move its components: each
// row builds a small mesh whose numbering it states, runs one operation or
// a chain of them through the operation table, and checks the counts and
// the positions of numbered components; some rows render a scene with the
// same history through the mayapreview program and look at its pixels.

#include "mayapreview/geometry/operation.h"

#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <map>

using namespace MayaPreview;

namespace
{

// A grid in the XZ plane facing +Y: columns x = 0..w, rows z = 0..h;
// vertex z * (w + 1) + x, face z * w + x walking (v, v + w + 1, v + w + 2,
// v + 1). Edges are numbered in the order the faces first walk them.
PolyMesh grid(int w, int h, double x0 = 0.0)
{
    PolyMeshBuilder b;
    for (int z = 0; z <= h; ++z) {
        for (int x = 0; x <= w; ++x)
            b.addPoint({x0 + x, 0, double(z)});
    }
    for (int z = 0; z < h; ++z) {
        for (int x = 0; x < w; ++x) {
            const uint32_t v = uint32_t(z * (w + 1) + x);
            b.addFace({v, v + uint32_t(w) + 1, v + uint32_t(w) + 2, v + 1});
        }
    }
    return b.take();
}

// Two unit quads side by side, not joined: vertices 0-3 over x in [0, 1],
// 4-7 over x in [1 + gap, 2 + gap].
PolyMesh twoQuads(double gap)
{
    PolyMeshBuilder b;
    for (double x0 : {0.0, 1.0 + gap}) {
        const uint32_t base = uint32_t(b.mesh().vertexCount());
        b.addPoint({x0, 0, 0});
        b.addPoint({x0 + 1, 0, 0});
        b.addPoint({x0 + 1, 0, 1});
        b.addPoint({x0, 0, 1});
        b.addFace({base, base + 3, base + 2, base + 1});
    }
    return b.take();
}

// A unit cube: vertex i at (i & 1, i >> 1 & 1, i >> 2 & 1), faces facing out.
PolyMesh cube()
{
    PolyMeshBuilder b;
    for (int i = 0; i < 8; ++i)
        b.addPoint({double(i & 1), double(i >> 1 & 1), double(i >> 2 & 1)});
    const uint32_t faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto &f : faces)
        b.addFace(f, 4);
    return b.take();
}

enum class Base { Grid2x1, Grid2x2, Grid3x1, Grid3x3, Grid2x1Centred, TwoQuadsTouching, TwoQuadsApart, Cube };

PolyMesh meshOf(Base base)
{
    switch (base) {
    case Base::Grid2x1: return grid(2, 1);
    case Base::Grid2x2: return grid(2, 2);
    case Base::Grid3x1: return grid(3, 1);
    case Base::Grid3x3: return grid(3, 3);
    case Base::Grid2x1Centred: return grid(2, 1, -1.0);
    case Base::TwoQuadsTouching: return twoQuads(0.0);
    case Base::TwoQuadsApart: return twoQuads(0.01);
    case Base::Cube: return cube();
    }
    return PolyMesh();
}

// One step: a node type and its attributes, "key=text" for component
// lists and "key:1 2 3" for numbers, separated by ';'.
struct Step {
    QByteArray type;
    QByteArray attributes;
    unsigned outputIndex = 0;
};

SceneNode nodeOf(const Step &step)
{
    SceneNode node;
    node.type = step.type.toStdString();
    for (const QByteArray &item : step.attributes.split(';')) {
        if (item.isEmpty())
            continue;
        AttributeValue value;
        const int text = item.indexOf('='), numbers = item.indexOf(':');
        if (text > 0 && (numbers < 0 || text < numbers)) {
            value.isText = true;
            value.text = item.mid(text + 1).toStdString();
            node.attributes[item.left(text).toStdString()] = value;
        } else {
            for (const QByteArray &n : item.mid(numbers + 1).split(' '))
                value.numbers.push_back(n.toDouble());
            node.attributes[item.left(numbers).toStdString()] = value;
        }
    }
    return node;
}

bool runChain(const PolyMesh &start, const QVector<Step> &steps, PolyMesh *result, QString *why)
{
    ShapeValue value;
    value.mesh = std::make_shared<PolyMesh>(start);
    for (const Step &step : steps) {
        const Operation *op = findOperation(step.type.toStdString());
        if (!op) {
            *why = QString::fromLatin1(step.type) + QLatin1String(" is not in the table");
            return false;
        }
        const SceneNode node = nodeOf(step);
        OperationInput in(node);
        in.angleScale = M_PI / 180.0;
        in.inputs.push_back(value);
        in.outputIndex = step.outputIndex;
        ShapeValue out;
        std::string reason;
        if (!op->apply(in, &out, &reason)) {
            *why = QString::fromLatin1(step.type) + QLatin1String(": ") + QString::fromStdString(reason);
            return false;
        }
        if (!out.mesh || !out.mesh->isConsistent()) {
            *why = QString::fromLatin1(step.type) + QLatin1String(" gave no consistent mesh");
            return false;
        }
        if (op->size(in) < out.mesh->bytes()) {
            *why = QString::fromLatin1(step.type) + QLatin1String(": result larger than its size bound");
            return false;
        }
        value = out;
    }
    *result = *value.mesh;
    return true;
}

using Positions = QMap<int, QVector3D>; // vertex index: where it must be

QString vertexList(const PolyMesh &m, size_t face)
{
    QStringList items;
    for (uint32_t k = m.faceBegin(face); k < m.faceEnd(face); ++k)
        items << QString::number(m.faceVertices[k]);
    return items.join(QLatin1Char(' '));
}

QString program()
{
    return qEnvironmentVariable("QMAYA_BIN_DIR") + QLatin1String("/mayapreview");
}

// A stored mesh (hidden, as Maya keeps the input of a history chain)
// feeding the chain, the chain's end drawn by "dstShape"; the camera looks
// down -Z, orthographic and 10 units wide: 20 pixels a unit on a picture
// of 200 x 100, the origin at its centre.
QByteArray sceneWith(const QByteArray &storedMesh, const QByteArray &steps, const QByteArray &lastOutput)
{
    return "//Maya ASCII 2018 scene\nrequires maya \"2018\";\ncurrentUnit -l centimeter -a degree -t film;\n"
           "createNode transform -n \"cam\";\n\tsetAttr \".t\" -type \"double3\" 0 0 20 ;\n"
           "createNode camera -n \"camShape\" -p \"cam\";\n\tsetAttr \".o\" yes;\n\tsetAttr \".ow\" 10;\n"
           "createNode transform -n \"src\";\ncreateNode mesh -n \"srcShape\" -p \"src\";\n\tsetAttr \".io\" yes;\n"
        + storedMesh + "createNode transform -n \"dst\";\ncreateNode mesh -n \"dstShape\" -p \"dst\";\n" + steps
        + "connectAttr \"" + lastOutput + "\" \"dstShape.i\";\n";
}

// Quads in the XY plane facing the camera: face 0 over x in [-2, 0], face 1
// over x in [0, 2], y in [-1, 1], sharing the edge at x = 0.
const QByteArray JoinedQuads = "\tsetAttr -s 6 \".vt[0:5]\" -2 -1 0 0 -1 0 2 -1 0 -2 1 0 0 1 0 2 1 0;\n"
                               "\tsetAttr -s 7 \".ed[0:6]\" 0 1 0 1 4 0 4 3 0 3 0 0 1 2 0 2 5 0 5 4 0;\n"
                               "\tsetAttr -s 2 \".fc[0:1]\" -type \"polyFaces\" f 4 0 1 2 3 f 4 4 5 6 -2;\n";
// One quad over x in [0, 2], y in [-1, 1].
const QByteArray RightQuad = "\tsetAttr -s 4 \".vt[0:3]\" 0 -1 0 2 -1 0 2 1 0 0 1 0;\n"
                             "\tsetAttr -s 4 \".ed[0:3]\" 0 1 0 1 2 0 2 3 0 3 0 0;\n"
                             "\tsetAttr \".fc[0]\" -type \"polyFaces\" f 4 0 1 2 3;\n";
// Two quads apart: face 0 over x in [-3, -1], face 1 over x in [1, 3].
const QByteArray ApartQuads = "\tsetAttr -s 8 \".vt[0:7]\" -3 -1 0 -1 -1 0 -1 1 0 -3 1 0 1 -1 0 3 -1 0 3 1 0 1 1 0;\n"
                              "\tsetAttr -s 8 \".ed[0:7]\" 0 1 0 1 2 0 2 3 0 3 0 0 4 5 0 5 6 0 6 7 0 7 4 0;\n"
                              "\tsetAttr -s 2 \".fc[0:1]\" -type \"polyFaces\" f 4 0 1 2 3 f 4 4 5 6 7;\n";
// The same, its face list written in two statements as Maya writes long
// lists, the second naming no type.
const QByteArray ApartQuadsInTwo = "\tsetAttr -s 8 \".vt[0:7]\" -3 -1 0 -1 -1 0 -1 1 0 -3 1 0 1 -1 0 3 -1 0 3 1 0 1 1 0;\n"
                                   "\tsetAttr -s 8 \".ed[0:7]\" 0 1 0 1 2 0 2 3 0 3 0 0 4 5 0 5 6 0 6 7 0 7 4 0;\n"
                                   "\tsetAttr -s 2 \".fc[0]\" -type \"polyFaces\" f 4 0 1 2 3;\n"
                                   "\tsetAttr \".fc[1]\" f 4 4 5 6 7;\n";

} // namespace

Q_DECLARE_METATYPE(Step)

class tst_Topology : public QObject
{
    Q_OBJECT

private slots:
    void operations_data();
    void operations();
    void faceOrder_data();
    void faceOrder();
    void hostileInput_data();
    void hostileInput();
    void rendered_data();
    void rendered();
};

void tst_Topology::operations_data()
{
    QTest::addColumn<int>("base");
    QTest::addColumn<QVector<Step>>("steps");
    QTest::addColumn<int>("vertices");
    QTest::addColumn<int>("edges");
    QTest::addColumn<int>("faces");
    QTest::addColumn<Positions>("positions");
    const auto row = [](const char *name, Base base, QVector<Step> steps, int v, int e, int f, Positions p) {
        QTest::newRow(name) << int(base) << steps << v << e << f << p;
    };
    // Grid2x1: vertices 0 1 2 along z = 0, 3 4 5 along z = 1; edges 0-3, 3-4,
    // 4-1 (the shared one, e[2]), 1-0, 4-5, 5-2, 2-1.
    row("deleteComponent first face", Base::Grid2x1, {{"deleteComponent", "dc=f[0]"}}, 4, 4, 1,
        {{0, {1, 0, 0}}, {1, {2, 0, 0}}, {2, {1, 0, 1}}, {3, {2, 0, 1}}});
    row("deleteComponent last face", Base::Grid2x1, {{"deleteComponent", "dc=f[1]"}}, 4, 4, 1,
        {{1, {1, 0, 0}}, {2, {0, 0, 1}}, {3, {1, 0, 1}}});
    row("deleteComponent every face", Base::Grid2x2, {{"deleteComponent", "dc=f[*]"}}, 0, 0, 0, {});
    row("deleteComponent shared edge", Base::Grid2x1, {{"deleteComponent", "dc=e[2]"}}, 6, 6, 1,
        {{1, {1, 0, 0}}, {4, {1, 0, 1}}});
    row("deleteComponent inner vertex of four edges stays", Base::Grid2x2, {{"deleteComponent", "dc=vtx[4]"}}, 9,
        12, 4, {{4, {1, 0, 1}}});
    row("deleteComponent inner edges", Base::Grid2x2, {{"deleteComponent", "dc=e[1] e[2] e[4] e[9]"}}, 8, 8, 1,
        {{3, {0, 0, 1}}, {4, {2, 0, 1}}, {7, {2, 0, 2}}});
    row("deleteComponent edge and the vertex it leaves winged", Base::Grid2x1, {{"deleteComponent", "dc=e[2] vtx[4]"}},
        5, 5, 1, {{3, {0, 0, 1}}, {4, {2, 0, 1}}});
    row("deleteComponent corner vertex", Base::Grid2x2, {{"deleteComponent", "dc=vtx[0]"}}, 8, 11, 4,
        {{0, {1, 0, 0}}, {2, {0, 0, 1}}});
    // Grid3x3: the middle face 4 runs 5 9 10 6; its edges gone, it and the
    // four faces beside it make one cross-shaped face in the place of face 1.
    row("deleteComponent edges round a middle face", Base::Grid3x3,
        {{"deleteComponent", "dc=e[4] e[12:14]"}}, 16, 20, 5, {{5, {1, 0, 1}}, {10, {2, 0, 2}}});
    // Every edge: the inner ones join all faces, the border stays, and the
    // four inner vertices are left on no face.
    row("deleteComponent every edge", Base::Grid3x3, {{"deleteComponent", "dc=e[*]"}}, 12, 12, 1,
        {{4, {0, 0, 1}}, {5, {3, 0, 1}}, {11, {3, 0, 3}}});
    row("deleteComponent edge then its winged vertices", Base::Grid2x1,
        {{"deleteComponent", "dc=e[2]"}, {"deleteComponent", "dc=vtx[1] vtx[4]"}}, 4, 4, 1,
        {{1, {2, 0, 0}}, {2, {0, 0, 1}}});
    // Grid2x2 without its inner edges 1-4 (e[2]) and 4-7 (e[9]): vertex 4
    // lies between just two edges, 3-4 and 4-5, which become one; the two
    // faces above and below it stay apart.
    row("deleteComponent winged vertex between two faces", Base::Grid2x2,
        {{"deleteComponent", "dc=e[2] e[9]"}, {"deleteComponent", "dc=vtx[4]"}}, 8, 9, 2,
        {{3, {0, 0, 1}}, {4, {2, 0, 1}}, {7, {2, 0, 2}}});
    // The cube's four sides round z joined across three of their four
    // edges along z (1-5, 0-4, 2-6): one face whose outline runs along the
    // edge kept (3-7) twice, once each way.
    row("deleteComponent a ring of faces joined but for one edge", Base::Cube, {{"deleteComponent", "dc=e[8:10]"}},
        8, 9, 3, {{7, {1, 1, 1}}});
    // The cube's ring round x (faces 0, 2, 1, 3) joined across 0-1, 4-5
    // and 6-7: the edge kept, 2-3, is numbered last, so e[1] is 3-1 next.
    row("deleteComponent edge walked both ways numbered last", Base::Cube,
        {{"deleteComponent", "dc=e[3] e[4] e[6]"}, {"polyMoveEdge", "ics=e[1];t:0 0 0.5"}}, 8, 9, 3,
        {{1, {1, 0, 0.5}}, {3, {1, 1, 0.5}}, {2, {0, 1, 0}}});
    row("deleteComponent nothing named", Base::Grid2x1, {{"deleteComponent", ""}}, 6, 7, 2, {{5, {2, 0, 1}}});
    row("polyDelEdge keeps winged vertices", Base::Grid2x1, {{"polyDelEdge", "ics=e[2]"}}, 6, 6, 1, {{4, {1, 0, 1}}});
    row("polyDelEdge cleans winged vertices", Base::Grid2x1, {{"polyDelEdge", "ics=e[2];cv:1"}}, 4, 4, 1,
        {{1, {2, 0, 0}}, {2, {0, 0, 1}}, {3, {2, 0, 1}}});
    row("polyDelVertex leaves a vertex of three edges", Base::Grid2x1, {{"polyDelVertex", "ics=vtx[1]"}}, 6, 7, 2,
        {{1, {1, 0, 0}}});
    row("polyDelVertex removes winged vertices", Base::Grid2x1,
        {{"polyDelEdge", "ics=e[2]"}, {"polyDelVertex", "ics=vtx[1] vtx[4]"}}, 4, 4, 1, {{1, {2, 0, 0}}});
    // TwoQuads: 1 and 4, 2 and 7 coincide when touching.
    row("polyMergeVert coincident", Base::TwoQuadsTouching, {{"polyMergeVert", "ics=vtx[*];d:0.001"}}, 6, 7, 2,
        {{1, {1, 0, 0}}, {2, {1, 0, 1}}, {4, {2, 0, 0}}, {5, {2, 0, 1}}});
    row("polyMergeVert default distance", Base::TwoQuadsTouching, {{"polyMergeVert", ""}}, 6, 7, 2,
        {{4, {2, 0, 0}}});
    row("polyMergeVert apart beyond the distance", Base::TwoQuadsApart, {{"polyMergeVert", "ics=vtx[*];d:0.001"}},
        8, 8, 2, {{4, {1.01, 0, 0}}});
    row("polyMergeVert apart within the distance", Base::TwoQuadsApart, {{"polyMergeVert", "ics=vtx[*];d:0.02"}},
        6, 7, 2, {{1, {1.005, 0, 0}}, {4, {2.01, 0, 0}}});
    row("polyMergeVert only the named vertices", Base::TwoQuadsTouching,
        {{"polyMergeVert", "ics=vtx[1] vtx[4];d:0.001"}}, 7, 8, 2, {{4, {2, 0, 0}}, {6, {1, 0, 1}}});
    row("polyMergeVert always two", Base::TwoQuadsTouching, {{"polyMergeVert", "ics=vtx[0] vtx[5];d:0;am:1"}}, 7,
        8, 2, {{0, {1, 0, 0}}, {4, {1, 0, 0}}});
    row("polyMergeVert three without always two", Base::TwoQuadsTouching,
        {{"polyMergeVert", "ics=vtx[0] vtx[5] vtx[6];d:0;am:1"}}, 8, 8, 2, {{0, {0, 0, 0}}});
    row("polyCollapseEdge", Base::Grid2x1, {{"polyCollapseEdge", "ics=e[0]"}}, 5, 6, 2,
        {{0, {0, 0, 0.5}}, {1, {1, 0, 0}}, {3, {1, 0, 1}}});
    row("polySeparate first shell", Base::TwoQuadsApart, {{"polySeparate", "", 0}}, 4, 4, 1, {{1, {1, 0, 0}}});
    row("polySeparate second shell", Base::TwoQuadsApart, {{"polySeparate", "", 1}}, 4, 4, 1,
        {{0, {1.01, 0, 0}}, {2, {2.01, 0, 1}}});
    row("polyCloseBorder after a deleted face", Base::Cube,
        {{"deleteComponent", "dc=f[1]"}, {"polyCloseBorder", "ics=e[*]"}}, 8, 12, 6, {{7, {1, 1, 1}}});
    // Grid2x1 at x in [0, 2]: the plane x = 0 runs through vertices 0 and 3.
    row("polyMirror merges border vertices on the plane", Base::Grid2x1,
        {{"polyMirror", "ics=f[*];mtt:1;mt:0.01"}}, 10, 13, 4,
        {{0, {0, 0, 0}}, {6, {-1, 0, 0}}, {7, {-2, 0, 0}}, {8, {-1, 0, 1}}, {9, {-2, 0, 1}}});
    row("polyMirror without merging", Base::Grid2x1, {{"polyMirror", "mm:0"}}, 12, 14, 4,
        {{6, {0, 0, 0}}, {7, {-1, 0, 0}}, {11, {-2, 0, 1}}});
    // Moved 0.001 off the plane, the grid's border edge there (0-3) is
    // joined to its reflection by a face.
    row("polyMirror bridges border edges", Base::Grid2x1,
        {{"polyMoveVertex", "ics=vtx[*];t:0.001 0 0"}, {"polyMirror", "mm:2;mtt:1;mt:0.01"}}, 12, 16, 5,
        {{6, {-0.001, 0, 0}}, {9, {-0.001, 0, 1}}});
    row("polyMirror along z about a pivot", Base::Grid2x1, {{"polyMirror", "a:2;pc:0 0 1;mm:0"}}, 12, 14, 4,
        {{6, {0, 0, 2}}, {9, {0, 0, 1}}});
    row("polyMirror cuts the far side", Base::Grid2x1Centred, {{"polyMirror", "cm:1;mtt:1;mt:0.01"}}, 6, 7, 2,
        {{0, {0, 0, 0}}, {4, {-1, 0, 0}}});
    // Grid2x1 moved to x in [-0.5, 1.5]: face 0 is cut at x = 0; the four
    // vertices kept come first, then the crossings in the order of the
    // kept vertices their edges start from ((0, 0, 0) on edge 1-0, then
    // (0, 0, 1) on edge 4-3), which merge with their reflections.
    row("polyMirror cuts a face across the plane", Base::Grid2x1,
        {{"polyMoveVertex", "ics=vtx[*];t:-0.5 0 0"}, {"polyMirror", "cm:1;mtt:1;mt:0.01"}}, 10, 13, 4,
        {{0, {0.5, 0, 0}}, {4, {0, 0, 0}}, {5, {0, 0, 1}}, {6, {-0.5, 0, 0}}});
    // Vertex 0 moved past the plane, vertex 3 on it: the edge from 3 to 0
    // makes a vertex of its own at 3, after the one edge 1-0 makes.
    row("polyMirror cut makes a vertex beside a kept one on the plane", Base::Grid2x1,
        {{"polyMoveVertex", "ics=vtx[0];t:-0.5 0 0"}, {"polyMirror", "cm:1;mm:0"}}, 14, 16, 4,
        {{0, {1, 0, 0}}, {2, {0, 0, 1}}, {5, {0, 0, 0}}, {6, {0, 0, 1}}, {7, {-1, 0, 0}}});
    // Vertices 0 and 3 a rounding error past the plane stay where they
    // are in the numbering rather than being cut away and made again.
    row("polyMirror cut keeps vertices a rounding error off the plane", Base::Grid2x1,
        {{"polyMoveVertex", "ics=vtx[*];t:-0.00000001 0 0"}, {"polyMirror", "cm:1;mtt:1;mt:0.01"}}, 10, 13, 4,
        {{0, {0, 0, 0}}, {1, {1, 0, 0}}, {3, {0, 0, 1}}, {6, {-1, 0, 0}}});
    row("polyMirror keeps the far side when cutting is off", Base::Grid2x1Centred,
        {{"polyMirror", "mtt:1;mt:0.01"}}, 10, 13, 4, {{6, {1, 0, 0}}, {7, {-1, 0, 0}}});
    row("polyMirror through the mesh's matrix", Base::Grid2x1,
        {{"polyMirror", "mm:0;ix:1 0 0 0 0 1 0 0 0 0 1 0 3 0 0 1"}}, 12, 14, 4, {{6, {-6, 0, 0}}});
    // 0.001 off the plane in the mesh's space is 0.01 in the world's, ten
    // times larger: the threshold is measured there.
    row("polyMirror threshold in world space", Base::Grid2x1,
        {{"polyMoveVertex", "ics=vtx[*];t:0.001 0 0"},
         {"polyMirror", "mtt:1;mt:0.01;ix:10 0 0 0 0 10 0 0 0 0 10 0 0 0 0 1"}}, 12, 14, 4,
        {{0, {0.001, 0, 0}}, {6, {-0.001, 0, 0}}});
    row("polyMirror threshold in world space, within it", Base::Grid2x1,
        {{"polyMoveVertex", "ics=vtx[*];t:0.001 0 0"},
         {"polyMirror", "mtt:1;mt:0.03;ix:10 0 0 0 0 10 0 0 0 0 10 0 0 0 0 1"}}, 10, 13, 4,
        {{0, {0, 0, 0}}, {6, {-1.001, 0, 0}}});
    // TwoQuadsApart: quad 0 walks its right edge (e[2]) from 2 to 1, quad 1
    // its left edge (e[4]) from 4 to 7.
    row("polyBridgeEdge straight", Base::TwoQuadsApart, {{"polyBridgeEdge", "ics=e[2] e[4];dv:0"}}, 8, 10, 3,
        {{7, {1.01, 0, 1}}});
    row("polyBridgeEdge with a row between", Base::TwoQuadsApart, {{"polyBridgeEdge", "ics=e[2] e[4];dv:1"}}, 10, 13,
        4, {{8, {1.005, 0, 1}}, {9, {1.005, 0, 0}}});
    // Grid3x1 without its middle face: e[2] runs 5-1, e[4] 6-2.
    row("polyBridgeEdge closing a gap left by a deleted face", Base::Grid3x1,
        {{"deleteComponent", "dc=f[1]"}, {"polyBridgeEdge", "ics=e[2] e[4];dv:0"}}, 8, 10, 3, {{5, {1, 0, 1}}});
    // Quad 0 walks e[2] from 2 to 1, quad 1 walks e[4] from 4 to 7: 1 meets
    // 4 and 2 meets 7.
    row("polyMergeEdge halfway", Base::TwoQuadsApart, {{"polyMergeEdge", "fe:2;se:4"}}, 6, 7, 2,
        {{1, {1.005, 0, 0}}, {2, {1.005, 0, 1}}, {4, {2.01, 0, 0}}});
    row("polyMergeEdge onto the first", Base::TwoQuadsApart, {{"polyMergeEdge", "fe:2;se:4;mm:0"}}, 6, 7, 2,
        {{1, {1, 0, 0}}, {2, {1, 0, 1}}});
    row("polyMergeEdge onto the second", Base::TwoQuadsApart, {{"polyMergeEdge", "fe:4;se:2;mm:2"}}, 6, 7, 2,
        {{1, {1, 0, 0}}, {2, {1, 0, 1}}});
    row("polyCreateFace", Base::Grid2x1, {{"polyCreateFace", "v[0]:0 0 0 1 0 0 1 0 1 0 0 1"}}, 4, 4, 1,
        {{2, {1, 0, 1}}});
    row("polyCreateFace first loop only", Base::Grid2x1,
        {{"polyCreateFace", "v[0]:0 0 0 1 0 0 1 0 1 0 0 1;l[0]:3 1"}}, 3, 3, 1, {{2, {1, 0, 1}}});
    row("polyCreateFace subdivided edges", Base::Grid2x1,
        {{"polyCreateFace", "v[0]:0 0 0 1 0 0 1 0 1 0 0 1;s:2"}}, 8, 8, 1, {{1, {0.5, 0, 0}}, {7, {0, 0, 0.5}}});
    row("polyMoveVertex translate", Base::Grid2x1, {{"polyMoveVertex", "ics=vtx[0];t:0 1 0"}}, 6, 7, 2,
        {{0, {0, 1, 0}}, {1, {1, 0, 0}}});
    row("polyMoveVertex rotate about a pivot", Base::Grid2x1,
        {{"polyMoveVertex", "ics=vtx[2];r:0 0 90;pvt:1 0 0"}}, 6, 7, 2, {{2, {1, 1, 0}}, {1, {1, 0, 0}}});
    row("polyMoveVertex scale", Base::Grid2x1, {{"polyMoveVertex", "ics=vtx[*];s:2 1 1"}}, 6, 7, 2,
        {{2, {4, 0, 0}}, {4, {2, 0, 1}}});
    row("polyMoveEdge", Base::Grid2x1, {{"polyMoveEdge", "ics=e[2];t:0 0 0.5"}}, 6, 7, 2,
        {{1, {1, 0, 0.5}}, {4, {1, 0, 1.5}}, {0, {0, 0, 0}}});
    // A vertex on the cube's corner moves along the mean of its three
    // faces' normals.
    row("polyMoveVertex along its normal", Base::Cube, {{"polyMoveVertex", "ics=vtx[7];ltz:1.7320508"}}, 8, 12, 6,
        {{7, {2, 2, 2}}, {6, {0, 1, 1}}});
    row("polyMoveFace along its normal", Base::Grid2x1, {{"polyMoveFace", "ics=f[1];ltz:0.5"}}, 6, 7, 2,
        {{2, {2, 0.5, 0}}, {1, {1, 0.5, 0}}, {0, {0, 0, 0}}});
    row("polyMoveFace in world space", Base::Grid2x1,
        {{"polyMoveFace", "ics=f[0];ws:1;s:2 2 2;mp:1 0 0 0 0 1 0 0 0 0 1 0 1 0 0 1"}}, 6, 7, 2,
        {{0, {1, 0, 0}}, {1, {3, 0, 0}}, {2, {2, 0, 0}}, {3, {1, 0, 2}}});
    row("polyMoveFace in object space", Base::Grid2x1,
        {{"polyMoveFace", "ics=f[0];s:2 2 2;mp:1 0 0 0 0 1 0 0 0 0 1 0 1 0 0 1"}}, 6, 7, 2,
        {{0, {0, 0, 0}}, {1, {2, 0, 0}}, {3, {0, 0, 2}}});
    row("polyAverageVertex once", Base::Grid2x2,
        {{"polyMoveVertex", "ics=vtx[4];t:0 4 0"}, {"polyAverageVertex", "ics=vtx[4];i:1"}}, 9, 12, 4,
        {{4, {1, 0, 1}}});
    row("polyAverageVertex twice moves the neighbours too", Base::Grid2x1,
        {{"polyAverageVertex", "ics=vtx[0:1];i:2"}}, 6, 7, 2, {{0, {0.5, 0, 2.0 / 3.0}}});
}

void tst_Topology::operations()
{
    QFETCH(int, base);
    QFETCH(QVector<Step>, steps);
    QFETCH(int, vertices);
    QFETCH(int, edges);
    QFETCH(int, faces);
    QFETCH(Positions, positions);
    PolyMesh m;
    QString why;
    QVERIFY2(runChain(meshOf(Base(base)), steps, &m, &why), qPrintable(why));
    QCOMPARE(int(m.vertexCount()), vertices);
    QCOMPARE(int(m.edgeCount()), edges);
    QCOMPARE(int(m.faceCount()), faces);
    for (auto it = positions.begin(); it != positions.end(); ++it) {
        QVERIFY(size_t(it.key()) < m.vertexCount());
        const Vec3 p = m.point(size_t(it.key()));
        const QVector3D want = it.value();
        QVERIFY2(std::abs(p.x - want.x()) < 1e-5 && std::abs(p.y - want.y()) < 1e-5 && std::abs(p.z - want.z()) < 1e-5,
                 qPrintable(QStringLiteral("vertex %1 at (%2, %3, %4)").arg(it.key()).arg(p.x).arg(p.y).arg(p.z)));
    }
}

void tst_Topology::faceOrder_data()
{
    QTest::addColumn<int>("base");
    QTest::addColumn<QVector<Step>>("steps");
    QTest::addColumn<int>("face");
    QTest::addColumn<QString>("corners");
    QTest::addColumn<double>("normalY"); // the sign the face's normal must have along Y
    // Faces joined start at the lowest face's first corner and walk its
    // way round.
    QTest::newRow("joined across an edge") << int(Base::Grid2x1) << QVector<Step>{{"deleteComponent", "dc=e[2]"}}
                                           << 0 << QStringLiteral("0 3 4 5 2 1") << 1.0;
    QTest::newRow("joined round a vertex") << int(Base::Grid2x2) << QVector<Step>{{"deleteComponent", "dc=e[1] e[2] e[4] e[9]"}}
                                           << 0 << QStringLiteral("0 3 5 6 7 4 2 1") << 1.0;
    QTest::newRow("corner vertex left out") << int(Base::Grid2x2) << QVector<Step>{{"deleteComponent", "dc=vtx[0]"}}
                                            << 0 << QStringLiteral("2 3 0") << 1.0;
    // Mirrored faces walk backwards from the same first corner, so that
    // their reflected normals face the same way as the originals'.
    QTest::newRow("mirrored copy") << int(Base::Grid2x1) << QVector<Step>{{"polyMirror", "mm:0"}} << 2
                                   << QStringLiteral("6 7 10 9") << 1.0;
    QTest::newRow("mirrored copy, bridged")
        << int(Base::Grid2x1)
        << QVector<Step>{{"polyMoveVertex", "ics=vtx[*];t:0.001 0 0"}, {"polyMirror", "mm:2;mtt:1;mt:0.01"}} << 4
        << QStringLiteral("3 0 6 9") << 1.0;
    QTest::newRow("mirrored copy, merged") << int(Base::Grid2x1)
                                           << QVector<Step>{{"polyMirror", "mtt:1;mt:0.01"}} << 2
                                           << QStringLiteral("0 6 8 3") << 1.0;
    QTest::newRow("bridge") << int(Base::TwoQuadsApart) << QVector<Step>{{"polyBridgeEdge", "ics=e[2] e[4]"}} << 2
                            << QStringLiteral("1 2 7 4") << 1.0;
    QTest::newRow("bridge across a gap") << int(Base::Grid3x1)
                                         << QVector<Step>{{"deleteComponent", "dc=f[1]"}, {"polyBridgeEdge", "ics=e[2] e[4]"}}
                                         << 2 << QStringLiteral("1 5 6 2") << 1.0;
    // A closing face walks the border against its neighbours.
    QTest::newRow("closing face") << int(Base::Cube)
                                  << QVector<Step>{{"deleteComponent", "dc=f[3]"}, {"polyCloseBorder", "ics=e[*]"}}
                                  << 5 << QStringLiteral("3 2 6 7") << 1.0;
    QTest::newRow("closing a grid's outline") << int(Base::Grid2x1)
                                              << QVector<Step>{{"polyCloseBorder", "ics=e[0]"}} << 2
                                              << QStringLiteral("3 0 1 2 5 4") << -1.0;
}

void tst_Topology::faceOrder()
{
    QFETCH(int, base);
    QFETCH(QVector<Step>, steps);
    QFETCH(int, face);
    QFETCH(QString, corners);
    QFETCH(double, normalY);
    PolyMesh m;
    QString why;
    QVERIFY2(runChain(meshOf(Base(base)), steps, &m, &why), qPrintable(why));
    QVERIFY(size_t(face) < m.faceCount());
    QCOMPARE(vertexList(m, size_t(face)), corners);
    QVERIFY2(m.faceNormal(size_t(face)).y * normalY > 0.0, qPrintable(QString::number(m.faceNormal(size_t(face)).y)));
}

void tst_Topology::hostileInput_data()
{
    QTest::addColumn<QVector<Step>>("steps");
    QTest::newRow("ranges far past the mesh") << QVector<Step>{{"deleteComponent", "dc=f[0:4294967294] e[7:99999999]"}};
    QTest::newRow("merge distance not a number") << QVector<Step>{{"polyMergeVert", "d:nan"}};
    QTest::newRow("merge distance huge") << QVector<Step>{{"polyMergeVert", "d:1e300"}};
    QTest::newRow("average passes huge") << QVector<Step>{{"polyAverageVertex", "i:1e12"}};
    QTest::newRow("mirror matrix singular") << QVector<Step>{{"polyMirror", "ix:0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1"}};
    QTest::newRow("mirror axis out of range") << QVector<Step>{{"polyMirror", "a:99;ad:-5"}};
    QTest::newRow("bridge divisions huge") << QVector<Step>{{"polyBridgeEdge", "ics=e[0] e[11];dv:1e15"}};
    QTest::newRow("bridge of one run") << QVector<Step>{{"polyBridgeEdge", "ics=e[0]"}};
    QTest::newRow("face of two points") << QVector<Step>{{"polyCreateFace", "v[0]:0 0 0 1 0 0"}};
    QTest::newRow("face subdivided without end") << QVector<Step>{{"polyCreateFace", "v[0]:0 0 0 1 0 0 1 1 0;s:1e18"}};
    QTest::newRow("merge an edge with itself") << QVector<Step>{{"polyMergeEdge", "fe:0;se:0"}};
    QTest::newRow("merge edges past the mesh") << QVector<Step>{{"polyMergeEdge", "fe:1e30;se:-4"}};
    QTest::newRow("merge across the whole range of doubles")
        << QVector<Step>{{"polyMoveVertex", "ics=vtx[0];t:1e308 0 0"},
                         {"polyMoveVertex", "ics=vtx[1];t:-1e308 0 0"},
                         {"polyMergeVert", "d:1e-4"}};
    QTest::newRow("bridge start vertices past the mesh") << QVector<Step>{{"polyBridgeEdge", "ics=e[0] e[11];sv1:1e300;sv2:-1e300"}};
    QTest::newRow("mirror settings past any integer") << QVector<Step>{{"polyMirror", "a:1e300;mm:-1e300"}};
    QTest::newRow("shell past the last") << QVector<Step>{{"polySeparate", "", 4000000000u}};
    QTest::newRow("move by infinity") << QVector<Step>{{"polyMoveVertex", "t:inf 0 0"}};
}

// Whatever the values, a step either gives a consistent mesh within its
// size bound or says why it cannot.
void tst_Topology::hostileInput()
{
    QFETCH(QVector<Step>, steps);
    PolyMesh m;
    QString why;
    if (!runChain(grid(3, 3), steps, &m, &why)) {
        QVERIFY2(!why.contains(QLatin1String("consistent")) && !why.contains(QLatin1String("bound")), qPrintable(why));
        QVERIFY(!why.isEmpty());
    }
    for (size_t v = 0; v < m.vertexCount(); ++v)
        QVERIFY(std::isfinite(m.point(v).x) && std::isfinite(m.point(v).y) && std::isfinite(m.point(v).z));
}

void tst_Topology::rendered_data()
{
    QTest::addColumn<QByteArray>("scene");
    QTest::addColumn<QVector<QPoint>>("covered");
    QTest::addColumn<QVector<QPoint>>("empty");
    // Pixel (100 + 20 x, 50 - 20 y) shows the point (x, y).
    QTest::newRow("deleteComponent of the right face")
        << sceneWith(JoinedQuads, "createNode deleteComponent -n \"del\";\n\tsetAttr \".dc\" -type \"componentList\" 1 \"f[1]\";\n"
                                  "connectAttr \"srcShape.o\" \"del.ig\";\n",
                     "del.og")
        << QVector<QPoint>{{80, 50}, {62, 32}} << QVector<QPoint>{{120, 50}, {138, 68}};
    QTest::newRow("polyMirror of a quad right of the origin")
        << sceneWith(RightQuad, "createNode polyMirror -n \"mir\";\n\tsetAttr \".ics\" -type \"componentList\" 1 \"f[*]\";\n"
                                "\tsetAttr \".ws\" yes;\n\tsetAttr \".cm\" yes;\n"
                                "connectAttr \"srcShape.o\" \"mir.ip\";\n",
                     "mir.out")
        << QVector<QPoint>{{120, 50}, {80, 50}, {62, 32}} << QVector<QPoint>{{50, 50}, {150, 50}};
    QTest::newRow("polySeparate's second shell")
        << sceneWith(ApartQuads, "createNode polySeparate -n \"sep\";\n\tsetAttr \".ic\" 2;\n"
                                 "connectAttr \"srcShape.o\" \"sep.ip\";\n",
                     "sep.out[1]")
        << QVector<QPoint>{{140, 50}} << QVector<QPoint>{{60, 50}};
    QTest::newRow("polySeparate's second shell, faces stored in two statements")
        << sceneWith(ApartQuadsInTwo, "createNode polySeparate -n \"sep\";\n\tsetAttr \".ic\" 2;\n"
                                      "connectAttr \"srcShape.o\" \"sep.ip\";\n",
                     "sep.out[1]")
        << QVector<QPoint>{{140, 50}} << QVector<QPoint>{{60, 50}};
    QTest::newRow("polyCreateFace triangle")
        << sceneWith(QByteArray(), "createNode polyCreateFace -n \"cf\";\n\tsetAttr -s 3 \".v[0:2]\" -type \"float3\" 0 0 0 2 0 0 0 2 0 ;\n"
                                   "\tsetAttr -s 1 \".l[0]\" 3;\n",
                     "cf.out")
        << QVector<QPoint>{{110, 40}, {102, 20}} << QVector<QPoint>{{90, 40}, {130, 20}};
    QTest::newRow("polyMergeVert then deleteComponent of a vertex")
        << sceneWith(ApartQuads, "createNode polyMoveVertex -n \"mv\";\n\tsetAttr \".ics\" -type \"componentList\" 1 \"vtx[4:7]\";\n"
                                 "\tsetAttr \".t\" -type \"double3\" -2 0 0 ;\n"
                                 "createNode polyMergeVert -n \"mrg\";\n\tsetAttr \".d\" 0.01;\n"
                                 "createNode deleteComponent -n \"del\";\n\tsetAttr \".dc\" -type \"componentList\" 2 \"e[1]\" \"vtx[2]\";\n"
                                 "connectAttr \"srcShape.o\" \"mv.ip\";\nconnectAttr \"mv.out\" \"mrg.ip\";\n"
                                 "connectAttr \"mrg.out\" \"del.ig\";\n",
                     "del.og")
        // Joined at x = -1 and moved left, the quads span x in [-3, 1];
        // deleting the shared edge (e[1]) and then the merged top middle
        // vertex (2), left between two edges, leaves one face (0 1 4 5 3)
        // whose top edge runs straight from (-3, 1) to (1, 1).
        << QVector<QPoint>{{50, 40}, {98, 40}, {80, 60}} << QVector<QPoint>{{140, 50}, {30, 50}, {70, 25}};
}

void tst_Topology::rendered()
{
    QFETCH(QByteArray, scene);
    QFETCH(QVector<QPoint>, covered);
    QFETCH(QVector<QPoint>, empty);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("scene.ma"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(scene) == scene.size());
    file.close();
    QProcess process;
    process.start(program(), {QStringLiteral("-rd"), dir.path(), QStringLiteral("-im"), QStringLiteral("pic"),
                              QStringLiteral("-cam"), QStringLiteral("cam"), QStringLiteral("-x"), QStringLiteral("200"),
                              QStringLiteral("-y"), QStringLiteral("100"), path});
    QVERIFY(process.waitForFinished(60000));
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    QCOMPARE(process.exitCode(), 0);
    QVERIFY2(!errors.contains(QLatin1String("not evaluated")), qPrintable(errors));
    const QImage picture = QImageReader(dir.filePath(QStringLiteral("pic.1.tga")), "tga").read();
    QCOMPARE(picture.size(), QSize(200, 100));
    for (const QPoint &p : covered)
        QVERIFY2(qAlpha(picture.pixel(p)) == 255, qPrintable(QStringLiteral("(%1, %2) empty").arg(p.x()).arg(p.y())));
    for (const QPoint &p : empty)
        QVERIFY2(qAlpha(picture.pixel(p)) == 0, qPrintable(QStringLiteral("(%1, %2) drawn").arg(p.x()).arg(p.y())));
}

QTEST_GUILESS_MAIN(tst_Topology)
#include "tst_topology.moc"
