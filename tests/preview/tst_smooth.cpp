// Smoothing: polySmoothFace and the smooth mesh preview, checked against a
// Catmull-Clark step worked out in this file, against creases read from
// the file, against the pictures mayapreview draws, and against Maya's own
// export of a smoothed scene where the shared scenes are at hand.

#include "mayapreview/ascii/mayaasciiparser.h"
#include "mayapreview/geometry/inlinemesh.h"
#include "mayapreview/geometry/operation.h"
#include "mayapreview/scene/nodevalues.h"
#include "tga/tgareader.h"

#include "common/testsupport.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <set>

using namespace MayaPreview;

namespace
{

// A cube as Maya saves a polyCube of width 1: its vertices, edges and faces
// in Maya's order (the numbers of any polyCube in a .ma file).
const char *const CubeData = "\tsetAttr -s 8 \".vt[0:7]\"  -0.5 -0.5 0.5 0.5 -0.5 0.5 -0.5 0.5 0.5 0.5 0.5 0.5\n"
                             "\t\t -0.5 0.5 -0.5 0.5 0.5 -0.5 -0.5 -0.5 -0.5 0.5 -0.5 -0.5;\n"
                             "\tsetAttr -s 12 \".ed[0:11]\"  0 1 0 2 3 0 4 5 0 6 7 0 0 2 0 1 3 0 2 4 0\n"
                             "\t\t 3 5 0 4 6 0 5 7 0 6 0 0 7 1 0;\n"
                             "\tsetAttr -s 6 -ch 24 \".fc[0:5]\" -type \"polyFaces\"\n"
                             "\t\tf 4 0 5 -2 -5\n\t\tf 4 1 7 -3 -7\n\t\tf 4 2 9 -4 -9\n"
                             "\t\tf 4 3 11 -1 -11\n\t\tf 4 -12 -10 -8 -6\n\t\tf 4 10 4 6 8;\n";

QByteArray cubeScene(const QByteArray &shapeAttributes = QByteArray(), const QByteArray &transform = QByteArray())
{
    return "//Maya ASCII 2020 scene\nrequires maya \"2020\";\ncreateNode transform -n \"c\";\n" + transform
        + "createNode mesh -n \"cShape\" -p \"c\";\n" + CubeData + shapeAttributes;
}

bool parse(const QByteArray &text, MayaScene *scene)
{
    std::string error;
    return parseMayaAscii(text.constData(), size_t(text.size()), scene, &error, 1);
}

PolyMesh cubeMesh(const QByteArray &shapeAttributes = QByteArray())
{
    MayaScene scene;
    if (!parse(cubeScene(shapeAttributes), &scene))
        return PolyMesh();
    const int shape = scene.findNode("cShape");
    return shape >= 0 && scene.nodes[size_t(shape)].mesh ? polyMeshFromInline(*scene.nodes[size_t(shape)].mesh)
                                                          : PolyMesh();
}

void setNumber(SceneNode &node, const std::string &key, double value)
{
    node.attributes[key].numbers = {value};
}

bool smoothFace(const PolyMesh &mesh, const SceneNode &node, PolyMesh *out, std::string *why)
{
    const Operation *op = findOperation("polySmoothFace");
    if (!op) {
        *why = "no polySmoothFace in the table";
        return false;
    }
    OperationInput in(node);
    ShapeValue value;
    value.mesh = std::make_shared<PolyMesh>(mesh);
    in.inputs.push_back(value);
    ShapeValue result;
    if (!op->apply(in, &result, why))
        return false;
    if (!result.mesh) {
        *why = "no mesh out";
        return false;
    }
    *out = *result.mesh;
    return true;
}

PolyMesh smoothed(const PolyMesh &mesh, int levels)
{
    SceneNode node;
    node.type = "polySmoothFace";
    setNumber(node, "dv", levels);
    setNumber(node, "sdt", 2);
    PolyMesh out;
    std::string why;
    smoothFace(mesh, node, &out, &why);
    return out;
}

double distance(const Vec3 &a, const Vec3 &b)
{
    const Vec3 d = a - b;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

// One Catmull-Clark step of a closed mesh without creases, by the rules
// themselves: a face point at each face's centre, an edge point at the
// mean of the edge's ends and its faces' points, each vertex at
// (Q + 2R + (n - 3) S) / n. Numbered vertices, then faces, then edges.
PolyMesh catmullClark(const PolyMesh &m)
{
    const size_t v0 = m.vertexCount(), f0 = m.faceCount();
    std::vector<Vec3> facePoint(f0);
    for (size_t f = 0; f < f0; ++f)
        facePoint[f] = m.faceCentre(f);
    std::vector<std::vector<uint32_t>> edgeFaces(m.edgeCount());
    for (size_t f = 0; f < f0; ++f) {
        for (uint32_t k = m.faceBegin(f); k < m.faceEnd(f); ++k)
            edgeFaces[m.faceEdges[k]].push_back(uint32_t(f));
    }
    PolyMeshBuilder b;
    std::vector<Vec3> q(v0), r(v0);
    std::vector<int> faceCount(v0, 0), edgeCount(v0, 0);
    for (size_t f = 0; f < f0; ++f) {
        for (uint32_t k = m.faceBegin(f); k < m.faceEnd(f); ++k) {
            q[m.faceVertices[k]] = q[m.faceVertices[k]] + facePoint[f];
            ++faceCount[m.faceVertices[k]];
        }
    }
    for (size_t e = 0; e < m.edgeCount(); ++e) {
        const uint32_t a = m.edges[e * 2], c = m.edges[e * 2 + 1];
        const Vec3 mid = (m.point(a) + m.point(c)) * 0.5;
        for (uint32_t v : {a, c}) {
            r[v] = r[v] + mid;
            ++edgeCount[v];
        }
    }
    for (size_t v = 0; v < v0; ++v) {
        const double n = edgeCount[v];
        b.addPoint((q[v] * (1.0 / faceCount[v]) + r[v] * (2.0 / n) + m.point(v) * (n - 3)) * (1.0 / n));
    }
    for (size_t f = 0; f < f0; ++f)
        b.addPoint(facePoint[f]);
    for (size_t e = 0; e < m.edgeCount(); ++e) {
        Vec3 sum = m.point(m.edges[e * 2]) + m.point(m.edges[e * 2 + 1]);
        for (uint32_t f : edgeFaces[e])
            sum = sum + facePoint[f];
        b.addPoint(sum * (1.0 / (2.0 + edgeFaces[e].size())));
    }
    for (size_t f = 0; f < f0; ++f) {
        const uint32_t begin = m.faceBegin(f), end = m.faceEnd(f);
        for (uint32_t k = begin; k < end; ++k) {
            const uint32_t previous = k == begin ? end - 1 : k - 1;
            b.addFace({m.faceVertices[k], uint32_t(v0 + f0 + m.faceEdges[k]), uint32_t(v0 + f),
                       uint32_t(v0 + f0 + m.faceEdges[previous])});
        }
    }
    return b.take();
}

// Whether every point of a has one of b within tolerance, each used once.
bool samePointSets(const PolyMesh &a, const PolyMesh &b, double tolerance, QString *why)
{
    if (a.vertexCount() != b.vertexCount()) {
        *why = QStringLiteral("%1 vertices against %2").arg(a.vertexCount()).arg(b.vertexCount());
        return false;
    }
    std::vector<char> used(b.vertexCount(), 0);
    for (size_t v = 0; v < a.vertexCount(); ++v) {
        size_t best = 0;
        double nearest = 1e300;
        for (size_t w = 0; w < b.vertexCount(); ++w) {
            const double d = distance(a.point(v), b.point(w));
            if (!used[w] && d < nearest) {
                nearest = d;
                best = w;
            }
        }
        if (nearest > tolerance) {
            *why = QStringLiteral("vertex %1 is %2 from any other").arg(v).arg(nearest);
            return false;
        }
        used[best] = 1;
    }
    return true;
}

QList<float> listOf(const std::vector<float> &values)
{
    QList<float> out;
    for (float v : values)
        out.append(v);
    return out;
}

double largestCoordinate(const Vec3 &p)
{
    return std::max({std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
}

QString programPath()
{
    return qEnvironmentVariable("QMAYA_BIN_DIR") + QLatin1String("/mayapreview");
}

// A camera at (0, 0, 20) looking down -Z, 35 mm lens on a 36 mm film back;
// world point (x, y, z) lands Width / 2 * (1 + x / (20 - z) * 35 / 18)
// pixels from the left.
const QByteArray FrontCamera = "createNode transform -n \"cam\";\n\tsetAttr \".t\" -type \"double3\" 0 0 20 ;\n"
                               "createNode camera -n \"camShape\" -p \"cam\";\n\tsetAttr \".fl\" 35;\n";
const int Width = 200;
const int Height = 100;

QPoint projected(double x, double y, double z)
{
    const double scale = 35.0 / 18.0 * Width / 2;
    return QPoint(int(std::floor(Width / 2 + x / (20 - z) * scale)), int(std::floor(Height / 2 - y / (20 - z) * scale)));
}

struct ObjMesh {
    std::vector<Vec3> points;
    std::vector<std::vector<uint32_t>> faces;
};

// The points of the whole file, the faces of one group (all when empty).
ObjMesh readObj(const QString &path, const QByteArray &group = QByteArray())
{
    ObjMesh obj;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return obj;
    QByteArray current;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        const QList<QByteArray> words = line.split(' ');
        if (words.size() >= 2 && words[0] == "g") {
            current = words[1];
        } else if (words.size() >= 4 && words[0] == "v") {
            obj.points.push_back({words[1].toDouble(), words[2].toDouble(), words[3].toDouble()});
        } else if (words.size() >= 4 && words[0] == "f" && (group.isEmpty() || current == group)) {
            std::vector<uint32_t> face;
            for (int i = 1; i < words.size(); ++i)
                face.push_back(uint32_t(words[i].split('/').front().toUInt() - 1));
            obj.faces.push_back(face);
        }
    }
    return obj;
}

} // namespace

class tst_Smooth : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void counts_data();
    void counts();
    void catmullClarkPoints_data();
    void catmullClarkPoints();
    void childFacesFollowTheirFace_data();
    void childFacesFollowTheirFace();
    void creasesRead_data();
    void creasesRead();
    void creasesStaySharp_data();
    void creasesStaySharp();
    void settings_data();
    void settings();
    void uvs_data();
    void uvs();
    void continuityBlends_data();
    void continuityBlends();
    void someFaces_data();
    void someFaces();
    void hostile_data();
    void hostile();
    void sizeBeforeBuilding_data();
    void sizeBeforeBuilding();
    void smoothMeshPreview_data();
    void smoothMeshPreview();
    void mayaSmoothedMesh();
    void mayaSmoothedCube();
};

// Each level splits every face into one quad per corner, every edge into
// two and adds an edge per corner inside each face.
void tst_Smooth::counts_data()
{
    QTest::addColumn<int>("levels");
    for (int levels : {0, 1, 2, 3, 4})
        QTest::addRow("%d levels", levels) << levels;
}

void tst_Smooth::counts()
{
    QFETCH(int, levels);
    const PolyMesh cube = cubeMesh();
    QCOMPARE(cube.faceCount(), size_t(6));
    size_t vertices = 8, edges = 12, faces = 6, corners = 24;
    for (int l = 0; l < levels; ++l) {
        vertices += edges + faces;
        edges = edges * 2 + corners;
        faces = corners;
        corners *= 4;
    }
    const PolyMesh m = smoothed(cube, levels);
    QVERIFY(m.isConsistent());
    QCOMPARE(m.vertexCount(), vertices);
    QCOMPARE(m.edgeCount(), edges);
    QCOMPARE(m.faceCount(), faces);
    if (levels == 1)
        QCOMPARE(m.vertexCount(), size_t(26));
    if (levels == 2)
        QCOMPARE(m.faceCount(), size_t(96));
}

// The input's vertices keep their numbers at every level; the points made
// are where the rules put them.
void tst_Smooth::catmullClarkPoints_data()
{
    QTest::addColumn<int>("levels");
    QTest::newRow("one level") << 1;
    QTest::newRow("two levels") << 2;
    QTest::newRow("three levels") << 3;
}

void tst_Smooth::catmullClarkPoints()
{
    QFETCH(int, levels);
    const PolyMesh cube = cubeMesh();
    PolyMesh expected = cube;
    for (int l = 0; l < levels; ++l)
        expected = catmullClark(expected);
    const PolyMesh m = smoothed(cube, levels);
    QString why;
    QVERIFY2(samePointSets(m, expected, 1e-5, &why), qPrintable(why));
    for (size_t v = 0; v < cube.vertexCount(); ++v)
        QVERIFY2(distance(m.point(v), expected.point(v)) < 1e-5, qPrintable(QString::number(v)));
    if (levels == 1) {
        // A corner of three quads: (Q + 2R) / 3 with Q = 1/6 and R = 1/3
        // of the corner's coordinates, 5/18 of a unit cube's half width.
        QVERIFY(distance(m.point(3), Vec3{5.0 / 18, 5.0 / 18, 5.0 / 18}) < 1e-6);
        QVERIFY(distance(m.point(6), Vec3{-5.0 / 18, -5.0 / 18, -5.0 / 18}) < 1e-6);
    }
}

// Each face makes one quad per corner, in the order of its corners; the
// quad at corner c holds that corner's vertex, the edge points of the
// edges on either side and the face's point opposite. A quad's children
// keep its orientation (corner c's vertex at place c), those of other
// faces start at the corner's vertex.
void tst_Smooth::childFacesFollowTheirFace_data()
{
    QTest::addColumn<bool>("cube");
    QTest::newRow("quads") << true;
    QTest::newRow("a triangle and a pentagon") << false;
}

void tst_Smooth::childFacesFollowTheirFace()
{
    QFETCH(bool, cube);
    PolyMesh input = cubeMesh();
    if (!cube) {
        PolyMeshBuilder b;
        for (const Vec3 &p : {Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{2, 1, 0}, Vec3{2, 2, 0}, Vec3{1, 3, 0}})
            b.addPoint(p);
        QVERIFY(b.addFace({0, 1, 2}) && b.addFace({1, 3, 4, 5, 2}));
        input = b.take();
    }
    const PolyMesh m = smoothed(input, 1);
    QCOMPARE(m.faceCount(), input.cornerCount());
    size_t f = 0;
    for (size_t parent = 0; parent < input.faceCount(); ++parent) {
        const uint32_t n = input.faceSize(parent);
        for (uint32_t corner = 0; corner < n; ++corner, ++f) {
            QCOMPARE(m.faceSize(f), 4u);
            const uint32_t at = n == 4 ? corner : 0;
            const uint32_t begin = m.faceBegin(f);
            QCOMPARE(m.faceVertices[begin + at], input.faceVertices[input.faceBegin(parent) + corner]);
            const Vec3 centre = m.point(m.faceVertices[begin + (at + 2) % 4]);
            QVERIFY(distance(centre, input.faceCentre(parent)) < 1e-6);
        }
    }
}

// .cd and .cvd as Maya writes them: index and value pairs for the creased
// components only.
void tst_Smooth::creasesRead_data()
{
    QTest::addColumn<QByteArray>("attributes");
    QTest::addColumn<QList<float>>("edgeCreases");
    QTest::addColumn<QList<float>>("vertexCreases");
    const QList<float> none;
    QTest::newRow("none listed") << QByteArray("\tsetAttr \".cd\" -type \"dataPolyComponent\" Index_Data Edge 0 ;\n"
                                               "\tsetAttr \".cvd\" -type \"dataPolyComponent\" Index_Data Vertex 0 ;\n")
                                 << none << none;
    QTest::newRow("two edges")
        << QByteArray("\tsetAttr \".cd\" -type \"dataPolyComponent\" Index_Data Edge 2\n\t\t1 2.5\n\t\t11 10 ;\n")
        << QList<float>{0, 2.5f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10} << none;
    QTest::newRow("long names") << QByteArray("\tsetAttr \".creaseVertexData\" -type \"dataPolyComponent\" Index_Data "
                                              "Vertex 1 7 3 ;\n")
                                << none << QList<float>{0, 0, 0, 0, 0, 0, 0, 3};
    QTest::newRow("index past the mesh")
        << QByteArray("\tsetAttr \".cd\" -type \"dataPolyComponent\" Index_Data Edge 2 0 1 40 1 ;\n")
        << QList<float>{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0} << none;
    QTest::newRow("index past the file") << QByteArray("\tsetAttr \".cd\" -type \"dataPolyComponent\" Index_Data Edge "
                                                       "1 4000000000000 1 ;\n")
                                         << none << none;
    QTest::newRow("count larger than the pairs")
        << QByteArray("\tsetAttr \".cvd\" -type \"dataPolyComponent\" Index_Data Vertex 1000 2 1 ;\n") << none
        << QList<float>{0, 0, 1, 0, 0, 0, 0, 0};
}

void tst_Smooth::creasesRead()
{
    QFETCH(QByteArray, attributes);
    QFETCH(QList<float>, edgeCreases);
    QFETCH(QList<float>, vertexCreases);
    MayaScene scene;
    QVERIFY(parse(cubeScene(attributes) + "createNode transform -n \"after\";\n", &scene));
    QVERIFY2(scene.findNode("after") >= 0, "the statements after the creases are read");
    const PolyMesh m = cubeMesh(attributes);
    QCOMPARE(listOf(m.edgeCreases), edgeCreases);
    QCOMPARE(listOf(m.vertexCreases), vertexCreases);
}

// Creases from the file reach OpenSubdiv: infinitely sharp edges keep the
// smoothed cube a cube, a crease of 1 is sharp for one level only, a
// creased vertex stays put.
void tst_Smooth::creasesStaySharp_data()
{
    QTest::addColumn<QByteArray>("attributes");
    QTest::addColumn<int>("levels");
    QTest::addColumn<bool>("onTheCube"); // every point on the cube's faces
    QTest::addColumn<int>("fixedVertex"); // a corner that stays, or -1
    const QByteArray allSharp = "\tsetAttr \".cd\" -type \"dataPolyComponent\" Index_Data Edge 12 0 10 1 10 2 10 3 10 "
                                "4 10 5 10 6 10 7 10 8 10 9 10 10 10 11 10 ;\n";
    const QByteArray allOne = "\tsetAttr \".cd\" -type \"dataPolyComponent\" Index_Data Edge 12 0 1 1 1 2 1 3 1 "
                              "4 1 5 1 6 1 7 1 8 1 9 1 10 1 11 1 ;\n";
    QTest::newRow("sharp edges, one level") << allSharp << 1 << true << 3;
    QTest::newRow("sharp edges, two levels") << allSharp << 2 << true << 3;
    QTest::newRow("crease 1, one level") << allOne << 1 << true << 3;
    QTest::newRow("crease 1, two levels") << allOne << 2 << false << -1;
    QTest::newRow("sharp vertex") << QByteArray("\tsetAttr \".cvd\" -type \"dataPolyComponent\" Index_Data Vertex 1 "
                                                "5 10 ;\n")
                                  << 2 << false << 5;
    QTest::newRow("no creases") << QByteArray() << 2 << false << -1;
}

void tst_Smooth::creasesStaySharp()
{
    QFETCH(QByteArray, attributes);
    QFETCH(int, levels);
    QFETCH(bool, onTheCube);
    QFETCH(int, fixedVertex);
    const PolyMesh cube = cubeMesh(attributes);
    const PolyMesh m = smoothed(cube, levels);
    QVERIFY(m.isConsistent());
    const PolyMesh plain = smoothed(cubeMesh(), levels);
    size_t offCube = 0;
    for (size_t v = 0; v < m.vertexCount(); ++v)
        offCube += std::fabs(largestCoordinate(m.point(v)) - 0.5) > 1e-6;
    QCOMPARE(offCube == 0, onTheCube);
    for (size_t v = 0; v < cube.vertexCount(); ++v) {
        const double moved = distance(m.point(v), cube.point(v));
        if (int(v) == fixedVertex)
            QVERIFY2(moved < 1e-6, qPrintable(QStringLiteral("vertex %1 moved %2").arg(v).arg(moved)));
        else if (!onTheCube)
            QVERIFY2(moved > 0.05, qPrintable(QStringLiteral("vertex %1 moved %2").arg(v).arg(moved)));
    }
    if (!attributes.isEmpty() && !onTheCube) {
        // Any crease holds the surface out further than none.
        QVERIFY(largestCoordinate(m.point(3)) > largestCoordinate(plain.point(3)) + 1e-3
                || largestCoordinate(m.point(5)) > largestCoordinate(plain.point(5)) + 1e-3);
    }
}

// The node's other settings: continuity between the subdivided cage and
// the smooth surface, hard edges kept, no divisions.
void tst_Smooth::settings_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("corner"); // where vertex 3 ends up, each coordinate
    const double smooth = 5.0 / 18;
    QTest::newRow("continuity 0") << QByteArray("c") << 0.0 << 0.5;
    QTest::newRow("continuity 0.5") << QByteArray("c") << 0.5 << (0.5 + smooth) / 2;
    QTest::newRow("continuity 1") << QByteArray("c") << 1.0 << smooth;
    QTest::newRow("continuity past 1") << QByteArray("c") << 7.0 << smooth;
    QTest::newRow("Maya Catmull-Clark, hard edges kept") << QByteArray("khe") << 1.0 << 0.5;
    QTest::newRow("OpenSubdiv ignores keep hard edges") << QByteArray("khe+sdt") << 1.0 << smooth;
    QTest::newRow("no divisions") << QByteArray("dv") << 0.0 << 0.5;
    QTest::newRow("NaN divisions") << QByteArray("dv") << double(NAN) << smooth;
}

void tst_Smooth::settings()
{
    QFETCH(QByteArray, key);
    QFETCH(double, value);
    QFETCH(double, corner);
    SceneNode node;
    node.type = "polySmoothFace";
    for (const QByteArray &k : key.split('+'))
        setNumber(node, k.toStdString(), k == "sdt" ? 2 : value);
    PolyMesh m;
    std::string why;
    QVERIFY2(smoothFace(cubeMesh(), node, &m, &why), why.c_str());
    QVERIFY(m.isConsistent());
    QVERIFY2(distance(m.point(3), Vec3{corner, corner, corner}) < 1e-6,
             qPrintable(QStringLiteral("%1 %2 %3").arg(m.point(3).x).arg(m.point(3).y).arg(m.point(3).z)));
}

// UVs follow the faces: each child face's corner keeps its parent corner's
// UV, the face's point takes the mean of its corners' UVs (smoothed or
// not: on a flat square both rules agree there), and a face with a corner
// without UV makes faces without UVs.
void tst_Smooth::uvs_data()
{
    QTest::addColumn<bool>("smoothUVs");
    QTest::newRow("linear UVs") << false;
    QTest::newRow("smoothed UVs") << true;
}

void tst_Smooth::uvs()
{
    QFETCH(bool, smoothUVs);
    // Two squares side by side with UVs, a third above them without.
    PolyMeshBuilder b;
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 3; ++x)
            b.addPoint({double(x), double(y), 0});
    }
    QVERIFY(b.addFace({0, 1, 4, 3}) && b.addFace({1, 2, 5, 4}) && b.addFace({3, 4, 7, 6}));
    PolyMesh mesh = b.take();
    UVSet set;
    set.name = "map1";
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            set.uvs.push_back(x * 0.5f);
            set.uvs.push_back(y * 1.0f);
        }
    }
    set.cornerUVs = {0, 1, 4, 3, 1, 2, 5, 4, -1, -1, -1, -1};
    mesh.uvSets.push_back(set);
    mesh.uvSets.push_back(UVSet{"empty", {}, {}});
    QVERIFY(mesh.isConsistent());

    SceneNode node;
    node.type = "polySmoothFace";
    setNumber(node, "suv", smoothUVs ? 1 : 0);
    PolyMesh m;
    std::string why;
    QVERIFY2(smoothFace(mesh, node, &m, &why), why.c_str());
    QVERIFY(m.isConsistent());
    QCOMPARE(m.uvSets.size(), size_t(2));
    QCOMPARE(m.uvSets[1].name, std::string("empty"));
    QVERIFY(m.uvSets[1].cornerUVs.empty());
    const UVSet &uv = m.uvSets[0];
    QCOMPARE(uv.cornerUVs.size(), m.cornerCount());
    const auto uvAt = [&](uint32_t corner) {
        const int32_t i = uv.cornerUVs[corner];
        return i < 0 ? QPointF(-1, -1) : QPointF(uv.uvs[size_t(i) * 2], uv.uvs[size_t(i) * 2 + 1]);
    };
    for (size_t f = 0; f < m.faceCount(); ++f) {
        const size_t parent = f / 4, corner = f % 4;
        const uint32_t begin = m.faceBegin(f);
        if (parent == 2) {
            for (uint32_t k = begin; k < m.faceEnd(f); ++k)
                QCOMPARE(uv.cornerUVs[k], -1);
            continue;
        }
        const int32_t own = set.cornerUVs[parent * 4 + corner];
        QCOMPARE(uvAt(begin + uint32_t(corner)), QPointF(set.uvs[size_t(own) * 2], set.uvs[size_t(own) * 2 + 1]));
        const QPointF centre = uvAt(begin + uint32_t(corner + 2) % 4);
        QVERIFY(std::fabs(centre.x() - (parent == 0 ? 0.25 : 0.75)) < 1e-6 && std::fabs(centre.y() - 0.5) < 1e-6);
    }
}

// Between 0 and 1 every point lies that far from the subdivided cage (what
// continuity 0 makes) towards the smooth surface (continuity 1).
void tst_Smooth::continuityBlends_data()
{
    QTest::addColumn<double>("continuity");
    QTest::addColumn<int>("levels");
    for (double c : {0.25, 0.5, 0.75}) {
        for (int levels : {1, 2})
            QTest::addRow("%g, %d levels", c, levels) << c << levels;
    }
}

void tst_Smooth::continuityBlends()
{
    QFETCH(double, continuity);
    QFETCH(int, levels);
    const auto smoothedAt = [&](double c) {
        SceneNode node;
        node.type = "polySmoothFace";
        setNumber(node, "dv", levels);
        setNumber(node, "c", c);
        PolyMesh out;
        std::string why;
        smoothFace(cubeMesh(), node, &out, &why);
        return out;
    };
    const PolyMesh cage = smoothedAt(0), surface = smoothedAt(1), m = smoothedAt(continuity);
    QCOMPARE(m.vertexCount(), cage.vertexCount());
    QCOMPARE(m.vertexCount(), surface.vertexCount());
    QVERIFY(distance(cage.point(3), surface.point(3)) > 0.1);
    for (size_t v = 0; v < m.vertexCount(); ++v) {
        const Vec3 expected = cage.point(v) + (surface.point(v) - cage.point(v)) * continuity;
        QVERIFY2(distance(m.point(v), expected) < 1e-6, qPrintable(QString::number(v)));
    }
}

// What the step does not evaluate says why, and the evaluator draws the
// input instead.
// Some faces smoothed: the others keep their corners and gain the points
// made along the edges they share with smoothed ones; the vertices on
// that border stay where they are.
void tst_Smooth::someFaces_data()
{
    QTest::addColumn<QByteArray>("components");
    QTest::addColumn<int>("levels");
    QTest::addColumn<int>("vertices");
    QTest::addColumn<int>("faces");
    QTest::addColumn<int>("largestFace");
    QTest::addColumn<bool>("vertexZeroStays");
    QTest::newRow("every face by range") << QByteArray("f[0:5]") << 1 << 26 << 24 << 4 << false;
    QTest::newRow("every face by star") << QByteArray("f[*]") << 1 << 26 << 24 << 4 << false;
    QTest::newRow("every face in pieces") << QByteArray("f[0:2] f[3] f[4:5]") << 1 << 26 << 24 << 4 << false;
    // f[0]: 4 children, the four faces beside it a point more each.
    QTest::newRow("one face") << QByteArray("f[0]") << 1 << 13 << 9 << 5 << true;
    QTest::newRow("one face, two levels") << QByteArray("f[0]") << 2 << 29 << 21 << 7 << true;
    // Front, top and back: the sides share three edges each with them.
    QTest::newRow("a band of three faces") << QByteArray("f[0:2]") << 1 << 21 << 15 << 7 << true;
    // The left face (f[5]) keeps vertex 0 and gains a point on each edge.
    QTest::newRow("all but one face") << QByteArray("f[0:4]") << 1 << 25 << 21 << 8 << true;
    QTest::newRow("no face of the mesh") << QByteArray("f[9]") << 1 << 8 << 6 << 4 << true;
}

void tst_Smooth::someFaces()
{
    QFETCH(QByteArray, components);
    QFETCH(int, levels);
    QFETCH(int, vertices);
    QFETCH(int, faces);
    QFETCH(int, largestFace);
    QFETCH(bool, vertexZeroStays);
    SceneNode node;
    node.type = "polySmoothFace";
    node.attributes["ics"].isText = true;
    node.attributes["ics"].text = components.toStdString();
    setNumber(node, "dv", levels);
    const PolyMesh cube = cubeMesh();
    PolyMesh m;
    std::string why;
    QVERIFY2(smoothFace(cube, node, &m, &why), why.c_str());
    QVERIFY(m.isConsistent());
    QCOMPARE(int(m.vertexCount()), vertices);
    QCOMPARE(int(m.faceCount()), faces);
    uint32_t largest = 0;
    for (size_t f = 0; f < m.faceCount(); ++f)
        largest = std::max(largest, m.faceSize(f));
    QCOMPARE(int(largest), largestFace);
    QCOMPARE(distance(m.point(0), cube.point(0)) < 1e-6, vertexZeroStays);
}

// Topology OpenSubdiv takes and topology it refuses: either way the step
// ends with a consistent mesh or a reason.
void tst_Smooth::hostile_data()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<bool>("evaluated");
    QTest::newRow("three faces on an edge") << "non-manifold" << true;
    QTest::newRow("a vertex of 70000 faces") << "star" << false;
    QTest::newRow("a face of 5000 corners") << "ngon" << true;
    QTest::newRow("a face using a vertex twice") << "repeat" << false;
    QTest::newRow("non-finite points and creases") << "nan" << true;
    QTest::newRow("a face twice") << "twice" << true;
}

void tst_Smooth::hostile()
{
    QFETCH(QString, shape);
    QFETCH(bool, evaluated);
    PolyMeshBuilder b;
    PolyMesh mesh;
    if (shape == QLatin1String("non-manifold")) {
        for (int i = 0; i < 5; ++i)
            b.addPoint({double(i), double(i * i % 3), 0});
        QVERIFY(b.addFace({0, 1, 2}) && b.addFace({0, 1, 3}) && b.addFace({1, 0, 4}) && b.addFace({2, 1, 3}));
    } else if (shape == QLatin1String("star")) {
        const uint32_t n = 70000;
        b.addPoint({0, 0, 0});
        for (uint32_t i = 0; i < n; ++i)
            b.addPoint({std::cos(i * 1e-4), std::sin(i * 1e-4), 0});
        for (uint32_t i = 0; i < n; ++i)
            QVERIFY(b.addFace({0, 1 + i, 1 + (i + 1) % n}));
    } else if (shape == QLatin1String("ngon")) {
        std::vector<uint32_t> face;
        for (uint32_t i = 0; i < 5000; ++i) {
            b.addPoint({std::cos(i * 0.01), std::sin(i * 0.01), 0});
            face.push_back(i);
        }
        QVERIFY(b.addFace(face));
    } else if (shape == QLatin1String("repeat")) {
        for (int i = 0; i < 5; ++i)
            b.addPoint({double(i), double(i % 2), 0});
        QVERIFY(b.addFace({0, 1, 2, 1, 3}));
    } else {
        for (int i = 0; i < 4; ++i)
            b.addPoint({shape == QLatin1String("nan") && i == 0 ? double(NAN) : double(i & 1), double(i >> 1), 0});
        QVERIFY(b.addFace({0, 1, 3, 2}));
        if (shape == QLatin1String("twice"))
            QVERIFY(b.addFace({0, 1, 3, 2}));
    }
    mesh = b.take();
    if (shape == QLatin1String("nan")) {
        mesh.edgeCreases.assign(mesh.edgeCount(), INFINITY);
        mesh.vertexCreases.assign(mesh.vertexCount(), -5.0f);
    }
    SceneNode node;
    node.type = "polySmoothFace";
    setNumber(node, "dv", 2);
    PolyMesh m;
    std::string why;
    QCOMPARE(smoothFace(mesh, node, &m, &why), evaluated);
    QCOMPARE(why.empty(), evaluated);
    QVERIFY(why.find('\n') == std::string::npos);
    if (evaluated) {
        QVERIFY(m.isConsistent());
        QCOMPARE(m.faceCount(), mesh.cornerCount() * 4);
    }
}

// What the step says it will build before building it: at least the
// result, for any division count, and saturating rather than wrapping.
void tst_Smooth::sizeBeforeBuilding_data()
{
    QTest::addColumn<double>("divisions");
    for (double d : {0.0, 1.0, 2.0, 3.0, 10.0, 11.0, 1e9, -4.0})
        QTest::addRow("%g divisions", d) << d;
}

void tst_Smooth::sizeBeforeBuilding()
{
    QFETCH(double, divisions);
    const Operation *op = findOperation("polySmoothFace");
    QVERIFY(op);
    SceneNode node;
    node.type = "polySmoothFace";
    setNumber(node, "dv", divisions);
    OperationInput in(node);
    ShapeValue value;
    value.mesh = std::make_shared<PolyMesh>(cubeMesh());
    in.inputs.push_back(value);
    const uint64_t bound = op->size(in);
    const int levels = int(std::clamp(divisions, 0.0, 10.0));
    const uint64_t faces = levels == 0 ? 6 : 24 * (uint64_t(1) << (2 * (levels - 1)));
    QVERIFY(bound >= faces * 4 * 8);
    if (levels <= 4) {
        ShapeValue out;
        std::string why;
        QVERIFY2(op->apply(in, &out, &why), why.c_str());
        QVERIFY(bound >= out.mesh->bytes());
        QCOMPARE(uint64_t(out.mesh->faceCount()), faces);
    }
}

// A mesh showing its smooth mesh preview renders rounded: the corners of
// the cube's square silhouette stay empty, its middle does not.
void tst_Smooth::smoothMeshPreview_data()
{
    QTest::addColumn<QByteArray>("attributes");
    QTest::addColumn<bool>("rounded");
    QTest::addColumn<bool>("lowered"); // drawn at a lower level than asked, and said so
    QTest::newRow("no preview") << QByteArray() << false << false;
    QTest::newRow("preview") << QByteArray("\tsetAttr \".dsm\" 2;\n") << true << false;
    QTest::newRow("preview with cage") << QByteArray("\tsetAttr \".dsm\" 1;\n") << true << false;
    QTest::newRow("preview off") << QByteArray("\tsetAttr \".dsm\" 0;\n\tsetAttr \".lev\" 3;\n") << false << false;
    QTest::newRow("preview at level 0") << QByteArray("\tsetAttr \".dsm\" 2;\n\tsetAttr \".lev\" 0;\n") << false << false;
    QTest::newRow("render level 0") << QByteArray("\tsetAttr \".dsm\" 2;\n\tsetAttr \".uspr\" no;\n"
                                                  "\tsetAttr \".rsl\" 0;\n")
                                    << false << false;
    QTest::newRow("render level 1") << QByteArray("\tsetAttr \".dsm\" 2;\n\tsetAttr \".lev\" 0;\n"
                                                  "\tsetAttr \".uspr\" no;\n\tsetAttr \".rsl\" 1;\n")
                                    << true << false;
    QTest::newRow("huge level") << QByteArray("\tsetAttr \".displaySmoothMesh\" 2;\n\tsetAttr \".smoothLevel\" 1e9;\n")
                                << true << true;
}

void tst_Smooth::smoothMeshPreview()
{
    QFETCH(QByteArray, attributes);
    QFETCH(bool, rounded);
    QFETCH(bool, lowered);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString scene = dir.path() + QLatin1String("/cube.ma");
    QVERIFY(TestSupport::writeFile(scene, cubeScene(attributes, "\tsetAttr \".s\" -type \"double3\" 3 3 3 ;\n")
                                              + FrontCamera));
    QProcess process;
    process.start(programPath(), {QStringLiteral("-rd"), dir.path(), QStringLiteral("-x"), QString::number(Width),
                                  QStringLiteral("-y"), QString::number(Height), QStringLiteral("-cam"),
                                  QStringLiteral("camShape"), scene});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    const QString warnings = QString::fromLocal8Bit(process.readAllStandardError());
    QCOMPARE(warnings.contains(QLatin1String("smooth mesh preview of cShape drawn at level")), lowered);
    const QImage picture = TgaReader(dir.path() + QLatin1String("/cube.1.tga")).read();
    QCOMPARE(picture.size(), QSize(Width, Height));
    // The front face's corners reach 1.5 out; just inside them the cube
    // covers the picture and no smoothed cube does.
    const QPoint corners[] = {projected(1.38, 1.38, 1.5), projected(-1.38, 1.38, 1.5),
                              projected(1.38, -1.38, 1.5), projected(-1.38, -1.38, 1.5)};
    for (const QPoint &p : corners)
        QCOMPARE(qAlpha(picture.pixel(p)) == 0, rounded);
    QVERIFY(qAlpha(picture.pixel(projected(0, 0, 1.5))) > 0);
    QVERIFY(qAlpha(picture.pixel(projected(0.5, 0.5, 1.5))) > 0);
}

// Maya's own export of a stored mesh smoothed three levels by OpenSubdiv
// Catmull-Clark: the same counts, the same points by number, the same faces
// through the same vertex numbers.
void tst_Smooth::mayaSmoothedMesh()
{
    const QString folder = TestSupport::sharedPath(QStringLiteral("scenes/history/ballred95-alienhead"));
    if (folder.isEmpty() || !QFileInfo::exists(folder + QLatin1String("/AlienHead.ma")))
        QSKIP("the shared scenes are not beside this checkout");
    MayaScene scene;
    QVERIFY(parse(TestSupport::readFile(folder + QLatin1String("/AlienHead.ma")), &scene));
    const int stored = scene.findNode("polySurfaceShape1"), step = scene.findNode("polySmoothFace1");
    const int transform = scene.findNode("pCube1");
    QVERIFY(stored >= 0 && step >= 0 && transform >= 0 && scene.nodes[size_t(stored)].mesh);
    QCOMPARE(scalar(scene.nodes[size_t(step)], "dv", 0), 3.0);
    const PolyMesh input = polyMeshFromInline(*scene.nodes[size_t(stored)].mesh);
    PolyMesh m;
    std::string why;
    QVERIFY2(smoothFace(input, scene.nodes[size_t(step)], &m, &why), why.c_str());
    QVERIFY(m.isConsistent());

    const ObjMesh obj = readObj(folder + QLatin1String("/alienhead.obj"));
    QCOMPARE(m.vertexCount(), obj.points.size());
    QCOMPARE(m.faceCount(), obj.faces.size());
    // The export is in world space; the transform only moves the mesh.
    const Vec3 offset = triple(scene.nodes[size_t(transform)], "t", Vec3());
    for (size_t v = 0; v < m.vertexCount(); ++v)
        QVERIFY2(distance(m.point(v), obj.points[v] - offset) < 1e-4, qPrintable(QString::number(v)));
    for (size_t f = 0; f < m.faceCount(); ++f) {
        const std::vector<uint32_t> ours(m.faceVertices.begin() + m.faceBegin(f), m.faceVertices.begin() + m.faceEnd(f));
        QVERIFY2(ours == obj.faces[f], qPrintable(QStringLiteral("face %1").arg(f)));
    }
}

// A polyCube smoothed once and joined to other meshes by polyUnite, in
// Maya's export: its faces, after the torus that comes first in the
// union, name the vertices ours do (the edge points first, from the
// middle of OpenSubdiv's order, then the face points).
void tst_Smooth::mayaSmoothedCube()
{
    const QString folder = TestSupport::sharedPath(QStringLiteral("scenes/history/kaden-draftingtools"));
    if (folder.isEmpty() || !QFileInfo::exists(folder + QLatin1String("/DraftingTools.ma")))
        QSKIP("the shared scenes are not beside this checkout");
    MayaScene scene;
    QVERIFY(parse(TestSupport::readFile(folder + QLatin1String("/DraftingTools.ma")), &scene));
    // polyCube4 is a unit cube, numbered as the cube above.
    const int cube = scene.findNode("polyCube4"), step = scene.findNode("polySmoothFace1");
    QVERIFY(cube >= 0 && step >= 0);
    QCOMPARE(scalar(scene.nodes[size_t(cube)], "w", 1), 1.0);
    PolyMesh m;
    std::string why;
    QVERIFY2(smoothFace(cubeMesh(), scene.nodes[size_t(step)], &m, &why), why.c_str());
    QCOMPARE(m.vertexCount(), size_t(26));

    // The faces of the group the union draws, cut into connected pieces
    // in order: the torus, then the smoothed cube.
    const ObjMesh obj = readObj(folder + QLatin1String("/Drafting Tools.obj"), "pTorus2");
    std::vector<std::vector<uint32_t>> piece;
    size_t pieces = 0;
    uint32_t lowest = UINT32_MAX;
    std::set<uint32_t> seen;
    for (const std::vector<uint32_t> &face : obj.faces) {
        const bool joined = std::any_of(face.begin(), face.end(), [&](uint32_t v) { return seen.count(v) > 0; });
        if (!joined && !seen.empty()) {
            if (++pieces == 2)
                break;
            seen.clear();
            piece.clear();
            lowest = UINT32_MAX;
        }
        seen.insert(face.begin(), face.end());
        piece.push_back(face);
        lowest = std::min(lowest, *std::min_element(face.begin(), face.end()));
    }
    QCOMPARE(piece.size(), m.faceCount());
    for (size_t f = 0; f < m.faceCount(); ++f) {
        std::vector<uint32_t> theirs = piece[f];
        for (uint32_t &v : theirs)
            v -= lowest;
        const std::vector<uint32_t> ours(m.faceVertices.begin() + m.faceBegin(f), m.faceVertices.begin() + m.faceEnd(f));
        QVERIFY2(ours == theirs, qPrintable(QStringLiteral("face %1").arg(f)));
    }
}

QTEST_GUILESS_MAIN(tst_Smooth)
#include "tst_smooth.moc"
