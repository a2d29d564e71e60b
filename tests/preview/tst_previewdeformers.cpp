// Deformers evaluated from what the file holds: tweak offsets and
// blendShape targets, read from Maya ASCII the way the reader keys them and
// applied through the operation table, and whole chains through the scene
// evaluator.

#include "mayapreview/evaluate/sceneevaluator.h"
#include "mayapreview/geometry/operation.h"
#include "mayapreview/previewrenderer.h"
#include "preview/mbwriter.h"

#include <QtTest>

#include <cmath>
#include <map>

using namespace MayaPreview;

namespace
{

// Runs Maya deformer nodes on small generated rings and compares where the vertices end up. The
// tweak and blendShape tests write the statements of one node, and deformWith reads them back,
// looks up the operation for the node's type and applies it directly to meshes built here.
// Expected results are Offsets, displacements per vertex relative to the input; a vertex that is
// not listed has to stay where it was. chain() instead passes a connected graph to evaluateScene
// and checks the bounding box of the one mesh described. The node under test must be called "d",
// because readNode finds it by that name.
struct Offset {
    int vertex;
    double x, y, z;
};
using Offsets = QVector<Offset>;

const QByteArray Header = "//Maya ASCII 2018 scene\nrequires maya \"2018\";\n"
                          "currentUnit -l centimeter -a degree -t film;\n";

// n vertices round the unit circle, one face through all of them; `scale`
// sets the radius, so that two inputs are told apart.
PolyMesh ring(int n, double scale = 1.0)
{
    // Corner order is vertex order and z is 0 throughout, so an offset in z can be read straight
    // off the result. Vertex i lies at 360 * i / n degrees; in ring(8) vertex 0 is (1, 0, 0) and
    // vertex 2 is (0, 1, 0).
    PolyMeshBuilder b;
    std::vector<uint32_t> face;
    for (int i = 0; i < n; ++i) {
        const double a = 2.0 * M_PI * i / n;
        face.push_back(b.addPoint(Vec3{std::cos(a), std::sin(a), 0.0} * scale));
    }
    b.addFace(face);
    return b.take();
}

// The ring as an inline mesh node of the file, vertices in the same order.
QByteArray inlineRing(int n)
{
    // The coordinates come from ring() itself, so the text and the mesh built in memory cannot
    // drift apart. Nine significant digits keep the rounding far below the 1e-5 the tests allow.
    const PolyMesh m = ring(n);
    QByteArray s = "\tsetAttr -s " + QByteArray::number(n) + " \".vt[0:" + QByteArray::number(n - 1) + "]\"";
    for (int i = 0; i < n; ++i) {
        const Vec3 p = m.point(size_t(i));
        s += " " + QByteArray::number(p.x, 'g', 9) + " " + QByteArray::number(p.y, 'g', 9) + " 0";
    }
    // An edge is written as start vertex, end vertex and a third value, 0 here. The modulo closes
    // the ring: for n = 4 the edges are 0-1, 1-2, 2-3 and 3-0.
    s += ";\n\tsetAttr -s " + QByteArray::number(n) + " \".ed[0:" + QByteArray::number(n - 1) + "]\"";
    for (int i = 0; i < n; ++i)
        s += " " + QByteArray::number(i) + " " + QByteArray::number((i + 1) % n) + " 0";
    // A polyFaces record lists edge numbers, not vertex numbers. Edge i starts at vertex i, so
    // running through the edges forwards gives the corners in the order ring() uses; n = 4 writes
    // "f 4 0 1 2 3".
    s += ";\n\tsetAttr \".fc[0]\" -type \"polyFaces\" f " + QByteArray::number(n);
    for (int i = 0; i < n; ++i)
        s += " " + QByteArray::number(i);
    return s + ";\n";
}

// The node "d" of a scene file, Maya ASCII or binary.
bool readNode(const QByteArray &file, MayaScene *scene, const SceneNode **node)
{
    std::string error;
    if (!readScene(file.constData(), size_t(file.size()), scene, &error))
        return false;
    // The pointer handed back points into scene->nodes, so it holds only as long as the caller
    // keeps the scene alive and its node list unchanged.
    const int index = scene->findNode("d");
    if (index < 0)
        return false;
    *node = &scene->nodes[size_t(index)];
    return true;
}

// Applies the node "d" of the file to the inputs, each at its plug index,
// for output outputIndex.
bool deformWith(const QByteArray &file, const std::vector<PolyMesh> &inputs, unsigned outputIndex,
            std::vector<std::pair<std::string, PolyMesh>> targets, PolyMesh *result, std::string *why)
{
    MayaScene scene;
    const SceneNode *node = nullptr;
    if (!readNode(file, &scene, &node)) {
        *why = "scene not read";
        return false;
    }
    // The lookup uses the type the reader gave the node. For binaryTweak this means that the tag
    // FMPT has to come out of the reader as a type that has an operation.
    const Operation *op = findOperation(node->type);
    if (!op) {
        *why = "no operation for " + node->type;
        return false;
    }
    OperationInput in(*node);
    in.outputIndex = outputIndex;
    // Each input is copied into a mesh of its own, so the caller's vector stays undeformed and can
    // serve as the baseline for compareOffsets. The position in the vector doubles as the plug
    // index: inputs[1] is the geometry that .vl[1] or .it[1] refers to.
    for (size_t i = 0; i < inputs.size(); ++i) {
        ShapeValue v;
        v.mesh = std::make_shared<PolyMesh>(inputs[i]);
        in.inputs.push_back(v);
        in.inputIndices.push_back(unsigned(i));
    }
    // A live target is keyed by the path of the plug it would be connected to, such as
    // it[0].itg[3].iti[6000].igt. The meshes can be moved out because targets was taken by value.
    for (auto &t : targets) {
        ShapeValue v;
        v.mesh = std::make_shared<PolyMesh>(std::move(t.second));
        in.targets.emplace_back(t.first, v);
    }
    ShapeValue out;
    // On failure the text in why comes from the operation and is passed on untouched;
    // mismatchedTarget checks its wording.
    if (!op->apply(in, &out, why))
        return false;
    // Checked before anything is copied to result, so the caller's mesh is left as it was when the
    // operation yields no usable output.
    if (!out.mesh || !out.mesh->isConsistent()) {
        *why = "no consistent mesh";
        return false;
    }
    *result = *out.mesh;
    return true;
}

// The same for Maya ASCII statements creating "d".
bool deform(const QByteArray &statements, const std::vector<PolyMesh> &inputs, unsigned outputIndex,
            std::vector<std::pair<std::string, PolyMesh>> targets, PolyMesh *result, std::string *why)
{
    return deformWith(Header + statements, inputs, outputIndex, std::move(targets), result, why);
}

// Every vertex of the result where the input plus its offset puts it.
void compareOffsets(const PolyMesh &input, const PolyMesh &result, const Offsets &offsets)
{
    // A failing check macro returns from this helper only, not from the test that called it, which
    // is why the tests call it as their last step. The counts come first because the loop below
    // indexes both meshes by the input's vertex count.
    QCOMPARE(result.vertexCount(), input.vertexCount());
    QCOMPARE(result.faceCount(), input.faceCount());
    // Offsets listed twice for one vertex add up. A vertex without an entry gets a
    // value-initialized Vec3 from operator[], so it is expected not to have moved.
    std::map<int, Vec3> moved;
    for (const Offset &o : offsets)
        moved[o.vertex] = moved[o.vertex] + Vec3{o.x, o.y, o.z};
    for (size_t v = 0; v < input.vertexCount(); ++v) {
        const Vec3 expected = input.point(v) + moved[int(v)];
        // The axes are compared separately with an absolute tolerance, well below the half unit of
        // the smallest offsets in the tables.
        const Vec3 got = result.point(v);
        QVERIFY2(std::abs(got.x - expected.x) < 1e-5 && std::abs(got.y - expected.y) < 1e-5
                     && std::abs(got.z - expected.z) < 1e-5,
                 qPrintable(QStringLiteral("vertex %1 at (%2, %3, %4), expected (%5, %6, %7)")
                                .arg(v).arg(got.x).arg(got.y).arg(got.z)
                                .arg(expected.x).arg(expected.y).arg(expected.z)));
    }
}

// The same offset for vertices [first, last].
Offsets sameOffsets(int first, int last, double x, double y, double z)
{
    Offsets out;
    for (int v = first; v <= last; ++v)
        out.append(Offset{v, x, y, z});
    return out;
}

// One setAttr giving `count` vertices from `first` on the same offset: tweakRange(6, 4, "0 0 1")
// addresses .vl[0].vt[6:9] and writes twelve numbers. xyz must hold exactly three numbers and
// count must be at least 1, or the range and the values no longer match.
QByteArray tweakRange(int first, int count, const QByteArray &xyz)
{
    QByteArray s = "\tsetAttr -s " + QByteArray::number(count) + " \".vl[0].vt[" + QByteArray::number(first) + ":"
        + QByteArray::number(first + count - 1) + "]\" -type \"float3\"";
    for (int i = 0; i < count; ++i)
        s += " " + xyz;
    return s + ";\n";
}

} // namespace

// Lets a list of offsets travel through QVariant, which addColumn and QFETCH rely on. The macro
// has to stand at global scope, after Offset is complete and before the first use as a column
// type.
Q_DECLARE_METATYPE(Offsets)

class tst_PreviewDeformers : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with its rows by name: tweak_data() fills the table and tweak() runs
    // once per row. mismatchedTarget has no such partner and runs once.
    void tweak_data();
    void tweak();
    void binaryTweak_data();
    void binaryTweak();
    void blendShape_data();
    void blendShape();
    void liveTarget_data();
    void liveTarget();
    void mismatchedTarget();
    void chain_data();
    void chain();
};

void tst_PreviewDeformers::tweak_data()
{
    // The rows below must stream their values in the order and with the exact types of these
    // columns. The offsets are relative to the input that outputIndex selects.
    QTest::addColumn<QByteArray>("statements");
    QTest::addColumn<int>("vertices");
    QTest::addColumn<int>("outputIndex");
    QTest::addColumn<Offsets>("offsets");

    QTest::newRow("range from 0") << QByteArray("\tsetAttr -s 3 \".vl[0].vt[0:2]\" -type \"float3\" 1 0 0 0 2 0 0 0 3;\n")
                                  << 8 << 0 << Offsets{{0, 1, 0, 0}, {1, 0, 2, 0}, {2, 0, 0, 3}};
    QTest::newRow("single vertices") << QByteArray("\tsetAttr \".vl[0].vt[5]\" -type \"float3\" 0 -1 0;\n"
                                                   "\tsetAttr \".vl[0].vt[7]\" -type \"float3\" 2 2 2;\n")
                                     << 8 << 0 << Offsets{{5, 0, -1, 0}, {7, 2, 2, 2}};
    // Offsets can also be stored per control point, under .pl instead of .vl and as double3; they
    // move the vertex just the same.
    QTest::newRow("control points") << QByteArray("\tsetAttr \".pl[0].cp[1]\" -type \"double3\" 0.5 0 0;\n")
                                    << 8 << 0 << Offsets{{1, 0.5, 0, 0}};
    QTest::newRow("long names") << QByteArray("\tsetAttr \".vlist[0].vertex[2]\" -type \"float3\" 0 1 0;\n") << 8
                                << 0 << Offsets{{2, 0, 1, 0}};
    // The envelope scales the whole offset: 0.5 * (2, 0, 4) = (1, 0, 2).
    QTest::newRow("half envelope") << QByteArray("\tsetAttr \".en\" 0.5;\n\tsetAttr \".vl[0].vt[0]\" -type \"float3\" 2 0 4;\n")
                                   << 8 << 0 << Offsets{{0, 1, 0, 2}};
    // An envelope of 0 is not an error: the operation still has to succeed and deliver the input
    // unchanged.
    QTest::newRow("no envelope") << QByteArray("\tsetAttr \".en\" 0;\n\tsetAttr \".vl[0].vt[0]\" -type \"float3\" 2 0 4;\n")
                                 << 8 << 0 << Offsets{};
    // The range covers vertices 6 to 9 of a ring of 8, so 6 and 7 move and the values for 8 and 9
    // are dropped without failing the node.
    QTest::newRow("past the last vertex") << tweakRange(6, 4, "0 0 1") << 8 << 0 << sameOffsets(6, 7, 0, 0, 1);
    // 4000000000 is too large for a signed 32-bit int, where it would turn negative. The row
    // expects the index to be passed over and the mesh to come out unchanged.
    QTest::newRow("far past the last vertex") << QByteArray("\tsetAttr \".vl[0].vt[4000000000]\" -type \"float3\" 1 1 1;\n")
                                              << 8 << 0 << Offsets{};
    // One statement of more numbers than a plain value keeps (64).
    QTest::newRow("21 vertices") << tweakRange(0, 21, "0 0 1") << 30 << 0 << sameOffsets(0, 20, 0, 0, 1);
    // 21 vertices take 63 numbers and 22 take 66, so these two rows lie on either side of the
    // limit.
    QTest::newRow("22 vertices") << tweakRange(0, 22, "0 0 1") << 30 << 0 << sameOffsets(0, 21, 0, 0, 1);
    // Starts at vertex 3, so that the position of a value in the statement differs from the vertex
    // it belongs to; 1500 numbers reach vertex 502.
    QTest::newRow("500 vertices") << tweakRange(3, 500, "1 0 0") << 600 << 0 << sameOffsets(3, 502, 1, 0, 0);
    // The (5, 5, 5) stored for geometry 0 must not show up: output 1 takes its offsets from .vl[1]
    // and its points from the second input.
    QTest::newRow("second geometry") << QByteArray("\tsetAttr \".vl[0].vt[0]\" -type \"float3\" 5 5 5;\n"
                                                   "\tsetAttr \".vl[1].vt[1]\" -type \"float3\" 1 1 1;\n")
                                     << 8 << 1 << Offsets{{1, 1, 1, 1}};
    // A nan costs vertex 0 its whole offset, while the values after it keep their places and
    // vertex 1 still moves by 3 in y.
    QTest::newRow("not a number") << QByteArray("\tsetAttr -s 2 \".vl[0].vt[0:1]\" -type \"float3\" nan 0 0 0 3 0;\n")
                                  << 8 << 0 << Offsets{{1, 0, 3, 0}};
}

void tst_PreviewDeformers::tweak()
{
    QFETCH(QByteArray, statements);
    QFETCH(int, vertices);
    QFETCH(int, outputIndex);
    QFETCH(Offsets, offsets);
    // Two geometries of different sizes: the output's index picks one.
    const std::vector<PolyMesh> inputs{ring(vertices), ring(vertices, 2.0)};
    PolyMesh result;
    std::string why;
    // setAttr without a node name acts on the node created last, so the createNode line has to
    // come before the row's statements.
    QVERIFY2(deform("createNode tweak -n \"d\";\n" + statements, inputs, unsigned(outputIndex), {}, &result, &why),
             why.c_str());
    compareOffsets(inputs[size_t(outputIndex)], result, offsets);
}

// Maya binary keeps the same values in FLT3 and DBL3 chunks named as ASCII
// names them, ranges included.
void tst_PreviewDeformers::binaryTweak_data()
{
    QTest::addColumn<bool>("wide");
    // Both container forms hold the same chunks and must lead to the same mesh.
    QTest::newRow("FOR4") << false;
    QTest::newRow("FOR8") << true;
}

void tst_PreviewDeformers::binaryTweak()
{
    QFETCH(bool, wide);
    const MbWriter w(wide);
    // 30 vertices make 90 floats, so this chunk too holds more than 64 numbers. It fills vertices
    // 10 to 39, the last of the ring of 40.
    QVector<float> many;
    for (int i = 0; i < 30; ++i)
        many << 0.0f << 0.0f << 1.0f;
    // Offsets under vl and pl sit on one node and must all take effect; a later chunk for vl[0]
    // adds to the vertices of the first instead of replacing them.
    const QByteArray file = w.scene({w.node("FMPT", "d", {},
                                            {w.floats("FLT3", "vl[0].vt[0:1]", {0, 0, 1, 0, 2, 0}),
                                             w.doubles("DBL3", "pl[0].cp[5]", {1, 0, 0}),
                                             w.floats("FLT3", "vl[0].vt[10:39]", many)})});
    const std::vector<PolyMesh> inputs{ring(40)};
    PolyMesh result;
    std::string why;
    QVERIFY2(deformWith(file, inputs, 0, {}, &result, &why), why.c_str());
    // Adding the two lists joins them end to end; they name different vertices, so nothing is
    // summed.
    compareOffsets(inputs[0], result, Offsets{{0, 0, 0, 1}, {1, 0, 2, 0}, {5, 1, 0, 0}} + sameOffsets(10, 39, 0, 0, 1));
}

void tst_PreviewDeformers::blendShape_data()
{
    QTest::addColumn<QByteArray>("statements");
    QTest::addColumn<int>("outputIndex");
    QTest::addColumn<Offsets>("offsets");

    // A pointArray holds a count and then four numbers a point, x y z w: here (1, 0, 0) and (0, 2,
    // 0). The item index tells the weight at which the target is reached, 5000 + 1000 * weight, so
    // 6000 stands for 1 and 5500 for 0.5.
    const QByteArray twoPoints = "\tsetAttr \".it[0].itg[0].iti[6000].ipt\" -type \"pointArray\" 2 1 0 0 1 0 2 0 1;\n";
    QTest::newRow("points of listed vertices")
        << "\tsetAttr \".w[0]\" 1;\n" + twoPoints
            + "\tsetAttr \".it[0].itg[0].iti[6000].ict\" -type \"componentList\" 2 \"vtx[1]\" \"vtx[4]\";\n"
        << 0 << Offsets{{1, 1, 0, 0}, {4, 0, 2, 0}};
    QTest::newRow("vertex range")
        << QByteArray("\tsetAttr \".w[0]\" 1;\n"
                      "\tsetAttr \".it[0].itg[0].iti[6000].ipt\" -type \"pointArray\" 3 0 0 1 1 0 0 2 1 0 0 3 1;\n"
                      "\tsetAttr \".it[0].itg[0].iti[6000].ict\" -type \"componentList\" 1 \"vtx[2:4]\";\n")
        << 0 << Offsets{{2, 0, 0, 1}, {3, 0, 0, 2}, {4, 0, 0, 3}};
    // Without a component list the points belong to vertices 0, 1 and so on, in order.
    QTest::newRow("no component list") << "\tsetAttr \".w[0]\" 1;\n" + twoPoints << 0
                                       << Offsets{{0, 1, 0, 0}, {1, 0, 2, 0}};
    QTest::newRow("half weight") << "\tsetAttr \".w[0]\" 0.5;\n" + twoPoints << 0
                                 << Offsets{{0, 0.5, 0, 0}, {1, 0, 1, 0}};
    QTest::newRow("no weight") << "\tsetAttr \".w[0]\" 0;\n" + twoPoints << 0 << Offsets{};
    // Weights under .bw scale the offset per vertex: vertex 0 moves by half, vertex 1 not at all.
    // Vertex 2 has full weight but no point, so it stays.
    QTest::newRow("painted deformer weights") << "\tsetAttr \".w[0]\" 1;\n\tsetAttr -s 3 \".it[0].bw[0:2]\" 0.5 0 1;\n"
            + twoPoints
                                              << 0 << Offsets{{0, 0.5, 0, 0}};
    // The later statement wins for vertex 1: its 0 replaces the 0.5 the range gave it.
    QTest::newRow("painted weights overlapping") << "\tsetAttr \".w[0]\" 1;\n\tsetAttr -s 3 \".it[0].bw[0:2]\" 0.5 0.5 0.5;\n"
                                                    "\tsetAttr \".it[0].bw[1]\" 0;\n" + twoPoints
                                                 << 0 << Offsets{{0, 0.5, 0, 0}};
    // The points go to the union of the components in ascending order, not in the order listed.
    // The union is 1, 2, 3, 5, 6, so the four points land on 1, 2, 3 and 5, vertex 2 counts once,
    // and 6 is left without a point.
    QTest::newRow("overlapping and unsorted components")
        << QByteArray("\tsetAttr \".w[0]\" 1;\n"
                      "\tsetAttr \".it[0].itg[0].iti[6000].ipt\" -type \"pointArray\" 4 0 0 1 1 0 0 2 1 0 0 3 1 0 0 4 1;\n"
                      "\tsetAttr \".it[0].itg[0].iti[6000].ict\" -type \"componentList\" 3 \"vtx[5:6]\" \"vtx[1:3]\" \"vtx[2]\";\n")
        << 0 << Offsets{{1, 0, 0, 1}, {2, 0, 0, 2}, {3, 0, 0, 3}, {5, 0, 0, 4}};
    // The range names some four billion vertices. Points one and two go to 6 and 7; the third
    // would belong to vertex 8, which a ring of 8 does not have.
    QTest::newRow("components past the last vertex")
        << QByteArray("\tsetAttr \".w[0]\" 1;\n"
                      "\tsetAttr \".it[0].itg[0].iti[6000].ipt\" -type \"pointArray\" 3 0 0 1 1 0 0 2 1 0 0 3 1;\n"
                      "\tsetAttr \".it[0].itg[0].iti[6000].ict\" -type \"componentList\" 1 \"vtx[6:4000000000]\";\n")
        << 0 << Offsets{{6, 0, 0, 1}, {7, 0, 0, 2}};
    // Target weights (.tw) and deformer weights (.bw) multiply: vertex 1 moves by 2 * 0.25 * 2 =
    // 1. Vertex 0 has neither and counts as fully weighted.
    QTest::newRow("painted target weights")
        << "\tsetAttr \".w[0]\" 1;\n\tsetAttr \".it[0].itg[0].tw[1]\" 0.25;\n"
           "\tsetAttr \".it[0].bw[1]\" 2;\n" + twoPoints
        << 0 << Offsets{{0, 1, 0, 0}, {1, 0, 1, 0}};
    // A target whose weight the file never sets counts as weight 0, so its stored points have no
    // effect.
    QTest::newRow("weight unset") << twoPoints << 0 << Offsets{};
    QTest::newRow("half envelope") << "\tsetAttr \".en\" 0.5;\n\tsetAttr \".w[0]\" 1;\n" + twoPoints << 0
                                   << Offsets{{0, 0.5, 0, 0}, {1, 0, 1, 0}};
    // w[i] drives target group itg[i], and the groups add up: 0.5 * (2, 0, 0) + 0.25 * (0, 4, 0) =
    // (1, 1, 0).
    QTest::newRow("two groups, weights as a range")
        << QByteArray("\tsetAttr -s 2 \".w[0:1]\" 0.5 0.25;\n"
                      "\tsetAttr \".it[0].itg[0].iti[6000].ipt\" -type \"pointArray\" 1 2 0 0 1;\n"
                      "\tsetAttr \".it[0].itg[1].iti[6000].ipt\" -type \"pointArray\" 1 0 4 0 1;\n")
        << 0 << Offsets{{0, 1, 1, 0}};
    // In-between items lie on a line from the input through each of them
    // to the full target: here (2, 0, 0) at weight 0.5, (0, 4, 0) at 1.
    const QByteArray inBetween = "\tsetAttr \".it[0].itg[0].iti[5500].ipt\" -type \"pointArray\" 1 2 0 0 1;\n"
                                 "\tsetAttr \".it[0].itg[0].iti[6000].ipt\" -type \"pointArray\" 1 0 4 0 1;\n";
    const auto weighted = [&](double w) { return "\tsetAttr \".w[0]\" " + QByteArray::number(w) + ";\n" + inBetween; };
    QTest::newRow("in-between, a quarter") << weighted(0.25) << 0 << Offsets{{0, 1, 0, 0}};
    QTest::newRow("in-between, at it") << weighted(0.5) << 0 << Offsets{{0, 2, 0, 0}};
    // Halfway between the items at 0.5 and 1: the mean of (2, 0, 0) and (0, 4, 0) is (1, 2, 0).
    QTest::newRow("in-between, three quarters") << weighted(0.75) << 0 << Offsets{{0, 1, 2, 0}};
    QTest::newRow("in-between, full") << weighted(1) << 0 << Offsets{{0, 0, 4, 0}};
    // Above 1 the full target is scaled, 1.5 * (0, 4, 0) = (0, 6, 0). Extending the last segment
    // instead would give (-2, 8, 0).
    QTest::newRow("in-between, beyond") << weighted(1.5) << 0 << Offsets{{0, 0, 6, 0}};
    // Below 0 the first segment is extended backwards: -0.25 / 0.5 * (2, 0, 0) = (-1, 0, 0).
    QTest::newRow("in-between, negative") << weighted(-0.25) << 0 << Offsets{{0, -1, 0, 0}};
    // With no item at 6000 the one at 0.5 is extended in a straight line, so weight 1 doubles its
    // offset to (4, 0, 0).
    QTest::newRow("in-between only") << QByteArray("\tsetAttr \".w[0]\" 1;\n"
                                                   "\tsetAttr \".it[0].itg[0].iti[5500].ipt\" -type \"pointArray\" 1 2 0 0 1;\n")
                                     << 0 << Offsets{{0, 4, 0, 0}};
    // The count says five points but the values hold one; that one is applied and the rest are
    // treated as absent.
    QTest::newRow("fewer points than counted") << QByteArray("\tsetAttr \".w[0]\" 1;\n"
                                                             "\tsetAttr \".it[0].itg[0].iti[6000].ipt\" -type \"pointArray\" 5 0 1 0 1;\n")
                                               << 0 << Offsets{{0, 0, 1, 0}};
    QTest::newRow("more points than listed vertices")
        << "\tsetAttr \".w[0]\" 1;\n" + twoPoints
            + "\tsetAttr \".it[0].itg[0].iti[6000].ict\" -type \"componentList\" 1 \"vtx[6]\";\n"
        << 0 << Offsets{{6, 1, 0, 0}};
    // The weight is shared by all geometries while the points are kept per geometry, so output 1
    // must use .it[1] and ignore the 9s.
    QTest::newRow("second geometry")
        << QByteArray("\tsetAttr \".w[0]\" 1;\n"
                      "\tsetAttr \".it[0].itg[0].iti[6000].ipt\" -type \"pointArray\" 1 9 9 9 1;\n"
                      "\tsetAttr \".it[1].itg[0].iti[6000].ipt\" -type \"pointArray\" 1 0 0 1 1;\n")
        << 1 << Offsets{{0, 0, 0, 1}};
    QTest::newRow("long names")
        << QByteArray("\tsetAttr \".weight[0]\" 1;\n"
                      "\tsetAttr \".inputTarget[0].inputTargetGroup[0].inputTargetItem[6000].inputPointsTarget\" "
                      "-type \"pointArray\" 1 0 3 0 1;\n"
                      "\tsetAttr \".inputTarget[0].inputTargetGroup[0].inputTargetItem[6000].inputComponentsTarget\" "
                      "-type \"componentList\" 1 \"vtx[7]\";\n")
        << 0 << Offsets{{7, 0, 3, 0}};
}

void tst_PreviewDeformers::blendShape()
{
    QFETCH(QByteArray, statements);
    QFETCH(int, outputIndex);
    QFETCH(Offsets, offsets);
    const std::vector<PolyMesh> inputs{ring(8), ring(8, 2.0)};
    PolyMesh result;
    std::string why;
    QVERIFY2(deform("createNode blendShape -n \"d\";\n" + statements, inputs, unsigned(outputIndex), {}, &result, &why),
             why.c_str());
    compareOffsets(inputs[size_t(outputIndex)], result, offsets);
}

void tst_PreviewDeformers::liveTarget_data()
{
    QTest::addColumn<double>("weight");
    QTest::addColumn<bool>("alsoStored");
    QTest::newRow("full") << 1.0 << false;
    QTest::newRow("half") << 0.5 << false;
    QTest::newRow("negative") << -1.0 << false;
    // A connected target is what Maya works the offsets out from.
    QTest::newRow("connected over stored") << 1.0 << true;
}

void tst_PreviewDeformers::liveTarget()
{
    QFETCH(double, weight);
    QFETCH(bool, alsoStored);
    // Group 3 is the only one on the node, so the target has to be matched by its plug index and
    // not by its position in a list.
    QByteArray statements = "createNode blendShape -n \"d\";\n\tsetAttr \".w[3]\" " + QByteArray::number(weight) + ";\n";
    if (alsoStored)
        statements += "\tsetAttr \".it[0].itg[3].iti[6000].ipt\" -type \"pointArray\" 1 50 0 0 1;\n";
    // With radius 3 against the input's 1, vertex 0 differs by (2, 0, 0): it ends at x = 3 for
    // weight 1, at 2 for 0.5 and at -1 for -1. The mesh is copied into the target list below, so
    // it is still there to work out the expected offsets.
    PolyMesh target = ring(6, 3.0);
    const std::vector<PolyMesh> inputs{ring(6)};
    PolyMesh result;
    std::string why;
    QVERIFY2(deform(statements, inputs, 0, {{"it[0].itg[3].iti[6000].igt", target}}, &result, &why), why.c_str());
    Offsets offsets;
    for (int v = 0; v < 6; ++v) {
        const Vec3 d = (target.point(size_t(v)) - inputs[0].point(size_t(v))) * weight;
        offsets.append(Offset{v, d.x, d.y, d.z});
    }
    compareOffsets(inputs[0], result, offsets);
}

void tst_PreviewDeformers::mismatchedTarget()
{
    PolyMesh result;
    std::string why;
    // A live target with another vertex count must make the operation fail, and the message has to
    // state the target's count, 7, not the input's 6.
    QVERIFY(!deform("createNode blendShape -n \"d\";\n\tsetAttr \".w[0]\" 1;\n", {ring(6)}, 0,
                    {{"it[0].itg[0].iti[6000].igt", ring(7)}}, &result, &why));
    QVERIFY2(why.find("7 vertices") != std::string::npos, why.c_str());
}

// Whole chains as Maya writes them: a stored original shape, a tweak and a
// blendShape (its target a mesh of the scene or stored points), through
// the scene evaluator; the mesh's box in world space shows each step.
void tst_PreviewDeformers::chain_data()
{
    QTest::addColumn<QByteArray>("extra");
    QTest::addColumn<QByteArray>("drawn"); // the plug feeding the drawn shape
    // Left empty, it demands that there be no warnings at all; otherwise the text must be among
    // them.
    QTest::addColumn<QString>("warning");
    // Minimum x, y, z, then maximum. In the first row vertex 3 drops from y = -1 to -4 and the
    // tweak raises vertex 0 to z = 2, hence 9 -4 0 to 11 1 2.
    QTest::addColumn<QVector<double>>("box");

    // The ring of 4: (1,0,0) (0,1,0) (-1,0,0) (0,-1,0), under a transform
    // at x = 10; the tweak lifts vertex 0 by 2 in z.
    QTest::newRow("tweak and stored target")
        << QByteArray("\tsetAttr \".w[0]\" 1;\n"
                      "\tsetAttr \".it[0].itg[0].iti[6000].ipt\" -type \"pointArray\" 1 0 -3 0 1;\n"
                      "\tsetAttr \".it[0].itg[0].iti[6000].ict\" -type \"componentList\" 1 \"vtx[3]\";\n")
        << QByteArray("d.og[0]") << QString() << QVector<double>{9, -4, 0, 11, 1, 2};
    // Offsets are measured from the tweaked input. Vertex 0 enters as (1, 0, 2) and its target is
    // (3, 0, 0), so half weight gives (2, 0, 1) and the box ends at z = 1; measured from the
    // untweaked ring it would stay at 2.
    QTest::newRow("connected target")
        << QByteArray("\tsetAttr \".w[0]\" 0.5;\n"
                      "connectAttr \"targetShape.w\" \"d.it[0].itg[0].iti[6000].igt\";\n")
        << QByteArray("d.og[0]") << QString() << QVector<double>{8, -2, 0, 12, 2, 1};
    // No weight is set on "d", so the tweaked ring passes through it unchanged and z = 2 remains.
    // The connection from skin.og[0] comes before this createNode in the file, so it has to be
    // resolved although its source is created later.
    QTest::newRow("skin at rest")
        << QByteArray("createNode skinCluster -n \"skin\";\n"
                      "connectAttr \"d.og[0]\" \"skin.ip[0].ig\";\n")
        << QByteArray("skin.og[0]") << QStringLiteral("history not evaluated: skinCluster on ringShape, drawn at rest as its input")
        << QVector<double>{9, -1, 0, 11, 1, 2};
}

void tst_PreviewDeformers::chain()
{
    // The row's statements go at the very end and may begin with bare setAttr lines. Those act on
    // "d", so its createNode has to remain the last one in the fixed part of the file.
    QFETCH(QByteArray, extra);
    QFETCH(QByteArray, drawn);
    QFETCH(QString, warning);
    QFETCH(QVector<double>, box);
    // A blendShape's live target: the stored ring grown to radius 3, hidden.
    const QByteArray file = Header
        + "createNode transform -n \"ringT\";\n\tsetAttr \".t\" -type \"double3\" 10 0 0;\n"
          "createNode mesh -n \"ringShape\" -p \"ringT\";\n"
          "createNode mesh -n \"ringShapeOrig\" -p \"ringT\";\n\tsetAttr \".io\" yes;\n"
        + inlineRing(4)
        + "createNode transform -n \"targetT\";\n\tsetAttr \".v\" no;\n"
          "createNode mesh -n \"targetShape\" -p \"targetT\";\n"
          "createNode transformGeometry -n \"grow\";\n\tsetAttr \".txf\" -type \"matrix\" 3 0 0 0 0 3 0 0 0 0 3 0 0 0 0 1;\n"
          "connectAttr \"ringShapeOrig.w\" \"grow.ig\";\nconnectAttr \"grow.og\" \"targetShape.i\";\n"
          "createNode tweak -n \"tw\";\n\tsetAttr \".vl[0].vt[0]\" -type \"float3\" 0 0 2;\n"
          "createNode blendShape -n \"d\";\n"
          "connectAttr \"ringShapeOrig.w\" \"tw.ip[0].ig\";\nconnectAttr \"tw.og[0]\" \"d.ip[0].ig\";\n"
          "connectAttr \"" + drawn + "\" \"ringShape.i\";\n"
        + extra;
    MayaScene scene;
    std::string error;
    QVERIFY2(readScene(file.constData(), size_t(file.size()), &scene, &error), error.c_str());
    EvaluatedScene evaluated;
    QVERIFY2(evaluateScene(scene, std::string(), &evaluated, &error, 1, true), error.c_str());
    // The intermediate ringShapeOrig and the hidden targetShape feed the chain but must not be
    // described themselves.
    QCOMPARE(int(evaluated.described.size()), 1);
    const DescribedMesh &d = evaluated.described.front();
    QCOMPARE(QString::fromStdString(d.path), QStringLiteral("|ringT|ringShape"));
    QCOMPARE(int(d.vertices), 4);
    QCOMPARE(int(d.faces), 1);
    const double got[6] = {d.boxMin.x, d.boxMin.y, d.boxMin.z, d.boxMax.x, d.boxMax.y, d.boxMax.z};
    for (int i = 0; i < 6; ++i)
        QVERIFY2(std::abs(got[i] - box[i]) < 1e-5, qPrintable(QStringLiteral("box[%1] = %2, expected %3")
                                                                   .arg(i).arg(got[i]).arg(box[i])));
    QStringList warnings;
    for (const std::string &w : evaluated.warnings)
        warnings << QString::fromStdString(w);
    if (warning.isEmpty())
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    else
        QVERIFY2(warnings.contains(warning), qPrintable(warnings.join(QLatin1Char('\n'))));
}

// Runs with a QCoreApplication, so no display is needed. The moc file is included below because
// the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(tst_PreviewDeformers)
#include "tst_previewdeformers.moc"
