// Polygon booleans (polyCBoolOp, polyBoolOp): the volume of the result
// of union, difference and intersection of boxes placed by their matrices,
// what is refused and why, and a boolean through the scene evaluator.

#include "mayapreview/evaluate/sceneevaluator.h"
#include "mayapreview/geometry/booleanmesh.h"
#include "mayapreview/geometry/operation.h"
#include "mayapreview/previewrenderer.h"

#include <QtTest>

#include <cmath>

using namespace MayaPreview;

namespace
{

const QByteArray Header = "//Maya ASCII 2018 scene\nrequires maya \"2018\";\n"
                          "currentUnit -l centimeter -a degree -t film;\n";

// A unit box at the origin, its faces outward unless `inward`; with
// `mixed`, every other face is turned round.
PolyMesh box(bool inward = false, bool mixed = false)
{
    PolyMeshBuilder b;
    for (int i = 0; i < 8; ++i)
        b.addPoint(Vec3{double(i & 1), double((i >> 1) & 1), double((i >> 2) & 1)});
    const uint32_t faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (int f = 0; f < 6; ++f) {
        std::vector<uint32_t> face(faces[f], faces[f] + 4);
        if (inward != (mixed && f % 2 == 1))
            std::reverse(face.begin(), face.end());
        b.addFace(face);
    }
    return b.take();
}

// Copies of the unit box in one place, all their faces in one mesh.
PolyMesh pile(int copies)
{
    const PolyMesh one = box();
    PolyMeshBuilder b;
    for (int k = 0; k < copies; ++k) {
        const uint32_t base = uint32_t(k) * 8;
        for (size_t v = 0; v < one.vertexCount(); ++v)
            b.addPoint(one.point(v));
        for (size_t f = 0; f < one.faceCount(); ++f) {
            std::vector<uint32_t> face;
            for (uint32_t c = one.faceBegin(f); c < one.faceEnd(f); ++c)
                face.push_back(base + one.faceVertices[c]);
            b.addFace(face);
        }
    }
    return b.take();
}

// A square without the rest of its box: no volume.
PolyMesh sheet()
{
    PolyMeshBuilder b;
    for (int i = 0; i < 4; ++i)
        b.addPoint(Vec3{double(i & 1), double(i >> 1), 0.0});
    b.addFace(std::vector<uint32_t>{0, 1, 3, 2});
    return b.take();
}

// The volume a closed mesh bounds, by the divergence theorem over a fan
// of each face; its sign tells the orientation.
double volumeOf(const PolyMesh &m)
{
    double six = 0.0;
    for (size_t f = 0; f < m.faceCount(); ++f) {
        const Vec3 a = m.point(m.faceVertices[m.faceBegin(f)]);
        for (uint32_t c = m.faceBegin(f) + 1; c + 1 < m.faceEnd(f); ++c)
            six += dot(a, cross(m.point(m.faceVertices[c]), m.point(m.faceVertices[c + 1])));
    }
    return six / 6.0;
}

Mat4 placed(double x, double y, double z, double scale = 1.0)
{
    return Mat4::scaling(Vec3{scale, scale, scale}) * Mat4::translation(Vec3{x, y, z});
}

struct Placed {
    PolyMesh mesh;
    Mat4 matrix;
};

bool combine(const QByteArray &type, int operation, const std::vector<Placed> &inputs, PolyMesh *result,
             std::string *why)
{
    const QByteArray file = Header + "createNode " + type + " -n \"d\";\n\tsetAttr \".op\" "
        + QByteArray::number(operation) + ";\n";
    MayaScene scene;
    if (!readScene(file.constData(), size_t(file.size()), &scene, why))
        return false;
    const Operation *op = findOperation(type.toStdString());
    if (!op) {
        *why = "no operation";
        return false;
    }
    OperationInput in(scene.nodes[size_t(scene.findNode("d"))]);
    for (size_t i = 0; i < inputs.size(); ++i) {
        ShapeValue v;
        v.mesh = std::make_shared<PolyMesh>(inputs[i].mesh);
        in.inputs.push_back(v);
        in.inputIndices.push_back(unsigned(i));
        in.inputMatrices.push_back(inputs[i].matrix);
    }
    ShapeValue out;
    if (!op->apply(in, &out, why))
        return false;
    if (!out.mesh || !out.mesh->isConsistent()) {
        *why = "no consistent mesh";
        return false;
    }
    *result = *out.mesh;
    return true;
}

} // namespace

class tst_PreviewBooleans : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void volumes_data();
    void volumes();
    void refused_data();
    void refused();
    void throughTheScene_data();
    void throughTheScene();
};

void tst_PreviewBooleans::initTestCase()
{
    if (!booleansAvailable())
        QSKIP("this build has no CGAL (libcgal-dev): booleans are drawn as their first input");
}

void tst_PreviewBooleans::volumes_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<int>("operation");
    QTest::addColumn<QVector<double>>("offsets"); // x y z scale of each input after the first box
    QTest::addColumn<bool>("inward");              // the first box's faces turned in
    QTest::addColumn<bool>("mixed");               // ... or every other one
    QTest::addColumn<double>("volume");

    const QVector<double> half{0.5, 0.5, 0.5, 1.0};
    QTest::newRow("union") << QByteArray("polyCBoolOp") << 1 << half << false << false << 2.0 - 0.125;
    QTest::newRow("difference") << QByteArray("polyCBoolOp") << 2 << half << false << false << 1.0 - 0.125;
    QTest::newRow("intersection") << QByteArray("polyCBoolOp") << 3 << half << false << false << 0.125;
    QTest::newRow("polyBoolOp difference") << QByteArray("polyBoolOp") << 2 << half << false << false << 0.875;
    QTest::newRow("apart, union") << QByteArray("polyCBoolOp") << 1 << QVector<double>{3, 0, 0, 1} << false << false
                                  << 2.0;
    QTest::newRow("apart, intersection") << QByteArray("polyCBoolOp") << 3 << QVector<double>{3, 0, 0, 1} << false
                                         << false << 0.0;
    // A cutter wholly inside leaves a hollow: an inner surface facing in.
    QTest::newRow("hollowed") << QByteArray("polyCBoolOp") << 2 << QVector<double>{0.25, 0.25, 0.25, 0.5} << false
                              << false << 1.0 - 0.125;
    QTest::newRow("three inputs, difference")
        << QByteArray("polyCBoolOp") << 2 << QVector<double>{0.5, 0.5, 0.5, 1, -0.5, -0.5, -0.5, 1} << false << false
        << 1.0 - 0.25;
    QTest::newRow("three inputs, union") << QByteArray("polyCBoolOp") << 1
                                         << QVector<double>{1, 0, 0, 1, 2, 0, 0, 1} << false << false << 3.0;
    QTest::newRow("faces turned in") << QByteArray("polyCBoolOp") << 2 << half << true << false << 0.875;
    QTest::newRow("faces turned every other way") << QByteArray("polyCBoolOp") << 2 << half << false << true << 0.875;
}

void tst_PreviewBooleans::volumes()
{
    QFETCH(QByteArray, type);
    QFETCH(int, operation);
    QFETCH(QVector<double>, offsets);
    QFETCH(bool, inward);
    QFETCH(bool, mixed);
    QFETCH(double, volume);
    // The first box moved too, so that its matrix is seen to be used.
    std::vector<Placed> inputs{{box(inward, mixed), placed(10, 0, 0)}};
    for (int i = 0; i + 3 < offsets.size(); i += 4)
        inputs.push_back({box(), placed(offsets[i] + 10, offsets[i + 1], offsets[i + 2], offsets[i + 3])});
    PolyMesh result;
    std::string why;
    QVERIFY2(combine(type, operation, inputs, &result, &why), why.c_str());
    QVERIFY2(std::abs(volumeOf(result) - volume) < 1e-9,
             qPrintable(QStringLiteral("volume %1, expected %2").arg(volumeOf(result)).arg(volume)));
    for (size_t v = 0; v < result.vertexCount(); ++v)
        QVERIFY(result.point(v).x >= 10.0 - 1e-9);
}

void tst_PreviewBooleans::refused_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<int>("inputs");
    QTest::addColumn<bool>("open");
    QTest::addColumn<bool>("flat");
    QTest::addColumn<int>("piled"); // copies of the box in the second input
    QTest::addColumn<QString>("reason");
    QTest::newRow("slice") << 4 << 2 << false << false << 0 << QStringLiteral("boolean operation 4 is not evaluated");
    QTest::newRow("no operation") << 0 << 2 << false << false << 0 << QStringLiteral("boolean operation 0 is not evaluated");
    QTest::newRow("one input") << 1 << 1 << false << false << 0 << QStringLiteral("fewer than two input meshes");
    QTest::newRow("open input") << 2 << 2 << true << false << 0 << QStringLiteral("input 1 is not closed");
    QTest::newRow("flat input") << 2 << 2 << false << true << 0
                                << QStringLiteral("input 1 has faces that cannot be cut into triangles");
    // Bounds of the work taken on before CGAL sees the faces.
    QTest::newRow("faces piled up") << 2 << 2 << false << false << 2500 << QStringLiteral("too many faces meet");
    // With the first box's 12: 60000 triangles, then 60012.
    QTest::newRow("60000 triangles") << 2 << 2 << false << false << 4999 << QStringLiteral("too many faces meet");
    QTest::newRow("60012 triangles") << 2 << 2 << false << false << 5000
                                     << QStringLiteral("more than 60000 triangles");
    QTest::newRow("collapsed corner") << 2 << 3 << false << false << 0 << QStringLiteral("input 2 has faces of no area");
}

void tst_PreviewBooleans::refused()
{
    QFETCH(int, operation);
    QFETCH(int, inputs);
    QFETCH(bool, open);
    QFETCH(bool, flat);
    QFETCH(int, piled);
    QFETCH(QString, reason);
    std::vector<Placed> meshes{{box(), Mat4()}};
    const Mat4 squashed = Mat4::scaling(Vec3{1, 1, 0}) * placed(0.5, 0.5, 0.5);
    if (inputs > 1)
        meshes.push_back({piled ? pile(piled) : open ? sheet() : box(), flat ? squashed : placed(0.5, 0.5, 0.5)});
    // A third input with one corner moved onto its neighbour: two of its
    // faces keep a side of no length.
    if (inputs > 2) {
        PolyMesh collapsed = box();
        collapsed.setPoint(7, collapsed.point(6));
        meshes.push_back({collapsed, placed(-0.5, -0.5, -0.5)});
    }
    PolyMesh result;
    std::string why;
    QVERIFY(!combine("polyCBoolOp", operation, meshes, &result, &why));
    QCOMPARE(QString::fromStdString(why), reason);
}

// Two cubes of a scene, their shapes intermediate as Maya leaves them, the
// second (half as wide) scaled twice over and moved to (0.5, 0.5, 0.5) by
// its transform, so that it spans 0 to 1, feeding a boolean whose shape
// sits at the origin.
void tst_PreviewBooleans::throughTheScene_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<QVector<double>>("box");
    QTest::newRow("union") << 1 << QVector<double>{-0.5, -0.5, -0.5, 1, 1, 1};
    QTest::newRow("difference") << 2 << QVector<double>{-0.5, -0.5, -0.5, 0.5, 0.5, 0.5};
    QTest::newRow("intersection") << 3 << QVector<double>{0, 0, 0, 0.5, 0.5, 0.5};
}

void tst_PreviewBooleans::throughTheScene()
{
    QFETCH(int, operation);
    QFETCH(QVector<double>, box);
    const QByteArray file = Header
        + "createNode transform -n \"a\";\ncreateNode mesh -n \"aShape\" -p \"a\";\n\tsetAttr \".io\" yes;\n"
          "createNode transform -n \"b\";\n\tsetAttr \".t\" -type \"double3\" 0.5 0.5 0.5 ;\n"
          "\tsetAttr \".s\" -type \"double3\" 2 2 2 ;\n"
          "createNode mesh -n \"bShape\" -p \"b\";\n\tsetAttr \".io\" yes;\n"
          "createNode transform -n \"r\";\ncreateNode mesh -n \"rShape\" -p \"r\";\n"
          "createNode polyCube -n \"ca\";\ncreateNode polyCube -n \"cb\";\n\tsetAttr \".w\" 0.5;\n"
          "\tsetAttr \".h\" 0.5;\n\tsetAttr \".d\" 0.5;\n"
          "createNode polyCBoolOp -n \"bool\";\n\tsetAttr \".op\" " + QByteArray::number(operation) + ";\n"
          "connectAttr \"ca.out\" \"aShape.i\";\nconnectAttr \"cb.out\" \"bShape.i\";\n"
          "connectAttr \"aShape.o\" \"bool.ip[0]\";\nconnectAttr \"bShape.o\" \"bool.ip[1]\";\n"
          "connectAttr \"aShape.wm\" \"bool.im[0]\";\nconnectAttr \"bShape.wm\" \"bool.im[1]\";\n"
          "connectAttr \"bool.out\" \"rShape.i\";\n";
    MayaScene scene;
    std::string error;
    QVERIFY2(readScene(file.constData(), size_t(file.size()), &scene, &error), error.c_str());
    EvaluatedScene evaluated;
    QVERIFY2(evaluateScene(scene, std::string(), &evaluated, &error, 1, true), error.c_str());
    QStringList warnings;
    for (const std::string &w : evaluated.warnings)
        warnings << QString::fromStdString(w);
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    QCOMPARE(int(evaluated.described.size()), 1);
    const DescribedMesh &d = evaluated.described.front();
    QCOMPARE(QString::fromStdString(d.path), QStringLiteral("|r|rShape"));
    const double got[6] = {d.boxMin.x, d.boxMin.y, d.boxMin.z, d.boxMax.x, d.boxMax.y, d.boxMax.z};
    for (int i = 0; i < 6; ++i)
        QVERIFY2(std::abs(got[i] - box[i]) < 1e-6,
                 qPrintable(QStringLiteral("box[%1] = %2, expected %3").arg(i).arg(got[i]).arg(box[i])));
}

QTEST_GUILESS_MAIN(tst_PreviewBooleans)
#include "tst_previewbooleans.moc"
