// Extrusions and the other steps that add faces, as Maya numbers what they
// make: steps applied through the operation table to meshes built here
// with Maya's own numbering, and whole scenes whose history Maya exported,
// compared face by face with that export.

#include "mayapreview/ascii/mayaasciiparser.h"
#include "mayapreview/binary/mayabinaryreader.h"
#include "mayapreview/evaluate/sceneevaluator.h"
#include "mayapreview/geometry/meshedit.h"
#include "mayapreview/geometry/operation.h"
#include "mayapreview/geometry/polymesh.h"

#include "preview/mbwriter.h"

#include <QFile>
#include <QtTest>

#include <cmath>
#include <map>
#include <set>

using namespace MayaPreview;

namespace
{

// polyCube's numbering: vertices 0-3 at z = 0.5 (front), faces front, top,
// back, bottom, right, left, edges as Maya's files list them.
PolyMesh cube()
{
    PolyMeshBuilder b;
    const double p[8][3] = {{-0.5, -0.5, 0.5}, {0.5, -0.5, 0.5}, {-0.5, 0.5, 0.5}, {0.5, 0.5, 0.5},
                            {-0.5, 0.5, -0.5}, {0.5, 0.5, -0.5}, {-0.5, -0.5, -0.5}, {0.5, -0.5, -0.5}};
    for (const auto &v : p)
        b.addPoint({v[0], v[1], v[2]});
    const uint32_t edges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                   {2, 4}, {3, 5}, {4, 6}, {5, 7}, {6, 0}, {7, 1}};
    for (const auto &e : edges)
        b.edge(e[0], e[1]);
    const std::vector<std::vector<uint32_t>> faces = {{0, 1, 3, 2}, {2, 3, 5, 4}, {4, 5, 7, 6},
                                                      {6, 7, 1, 0}, {1, 7, 5, 3}, {6, 0, 2, 4}};
    for (const auto &f : faces)
        b.addFace(f);
    return b.take();
}

// A grid of n by n unit faces in the plane y = 0, facing +y, numbered as
// polyPlane numbers them: vertices row by row from (-n/2, 0, n/2); edges
// face by face, each from its lower vertex.
PolyMesh grid(int n)
{
    PolyMeshBuilder b;
    for (int r = 0; r <= n; ++r) {
        for (int c = 0; c <= n; ++c)
            b.addPoint({c - n / 2.0, 0.0, n / 2.0 - r});
    }
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            const uint32_t a = uint32_t(r * (n + 1) + c);
            const uint32_t face[4] = {a, a + 1, a + uint32_t(n) + 2, a + uint32_t(n) + 1};
            for (int i = 0; i < 4; ++i)
                b.edge(std::min(face[i], face[(i + 1) % 4]), std::max(face[i], face[(i + 1) % 4]));
            b.addFace(face, 4);
        }
    }
    return b.take();
}

struct Step {
    QByteArray type;
    std::map<std::string, QVariant> values; // numbers, or text for component lists
};

PolyMesh applySteps(PolyMesh mesh, const QVector<Step> &steps, QString *failure)
{
    for (const Step &step : steps) {
        const Operation *op = findOperation(step.type.toStdString());
        if (!op) {
            *failure = QString::fromLatin1(step.type) + QLatin1String(" is not in the table");
            return mesh;
        }
        SceneNode node;
        node.type = step.type.toStdString();
        for (const auto &v : step.values) {
            AttributeValue a;
            if (v.second.userType() == QMetaType::QString) {
                a.isText = true;
                a.text = v.second.toString().toStdString();
            } else {
                for (const QVariant &n : v.second.toList().isEmpty() ? QVariantList{v.second} : v.second.toList())
                    a.numbers.push_back(n.toDouble());
            }
            node.attributes[v.first] = a;
        }
        OperationInput in(node);
        in.angleScale = Pi / 180.0;
        in.inputs.push_back(ShapeValue{std::make_shared<PolyMesh>(mesh), nullptr, nullptr});
        ShapeValue out;
        std::string why;
        if (op->size(in) == 0 || !op->apply(in, &out, &why) || !out.mesh) {
            *failure = QString::fromLatin1(step.type) + QLatin1String(": ") + QString::fromStdString(why);
            return mesh;
        }
        if (!out.mesh->isConsistent()) {
            *failure = QString::fromLatin1(step.type) + QLatin1String(" gave an inconsistent mesh");
            return mesh;
        }
        if (out.mesh->bytes() > op->size(in)) {
            *failure = QString::fromLatin1(step.type) + QLatin1String(" built more than its size bound");
            return mesh;
        }
        mesh = *out.mesh;
    }
    return mesh;
}

// Every edge with exactly two faces, walked in opposite directions: a
// closed surface whose faces agree on which way is out.
bool closedAndOriented(const PolyMesh &m)
{
    const EdgeFaces around = edgeFaces(m);
    for (size_t e = 0; e < m.edgeCount(); ++e) {
        if (around.offsets[e + 1] - around.offsets[e] != 2)
            return false;
        if (walksForward(m, around.corners[around.offsets[e]]) == walksForward(m, around.corners[around.offsets[e] + 1]))
            return false;
    }
    return true;
}

// "v:i:x,y,z" a vertex's position; "f:i:a,b,c,d" a face's vertices in
// order; "e:i:a,b" an edge's two vertices.
QString checkOne(const PolyMesh &m, const QString &check)
{
    const QStringList parts = check.split(QLatin1Char(':'));
    const QStringList values = parts.value(2).split(QLatin1Char(','));
    const uint32_t index = parts.value(1).toUInt();
    if (parts.value(0) == QLatin1String("v")) {
        if (index >= m.vertexCount())
            return check + QLatin1String(": no such vertex");
        const Vec3 p = m.point(index);
        const Vec3 want{values.value(0).toDouble(), values.value(1).toDouble(), values.value(2).toDouble()};
        if (length(p - want) > 1e-5)
            return check + QStringLiteral(": at %1 %2 %3").arg(p.x).arg(p.y).arg(p.z);
        return QString();
    }
    if (parts.value(0) == QLatin1String("e")) {
        if (index >= m.edgeCount())
            return check + QLatin1String(": no such edge");
        const QString got = QStringLiteral("%1,%2").arg(m.edges[index * 2]).arg(m.edges[index * 2 + 1]);
        return got == parts.value(2) ? QString() : check + QLatin1String(": is ") + got;
    }
    if (index >= m.faceCount())
        return check + QLatin1String(": no such face");
    QStringList got;
    for (uint32_t k = m.faceBegin(index); k < m.faceEnd(index); ++k)
        got << QString::number(m.faceVertices[k]);
    return got == values ? QString() : check + QLatin1String(": is ") + got.join(QLatin1Char(','));
}

// One OBJ group's faces as world-space corner positions.
struct ObjMesh {
    std::vector<std::vector<Vec3>> faces;
    size_t vertices = 0;
};

bool readObjGroup(const QString &path, const QByteArray &group, ObjMesh *out)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    std::vector<Vec3> points;
    bool inGroup = false;
    std::set<uint32_t> used;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.startsWith("v ")) {
            const QList<QByteArray> p = line.split(' ');
            points.push_back({p.value(1).toDouble(), p.value(2).toDouble(), p.value(3).toDouble()});
        } else if (line.startsWith("g ")) {
            inGroup = line.mid(2) == group;
        } else if (inGroup && line.startsWith("f ")) {
            std::vector<Vec3> face;
            const QList<QByteArray> p = line.split(' ');
            for (int i = 1; i < p.size(); ++i) {
                const uint32_t v = p[i].split('/').value(0).toUInt() - 1;
                if (v >= points.size())
                    return false;
                used.insert(v);
                face.push_back(points[v]);
            }
            out->faces.push_back(face);
        }
    }
    out->vertices = used.size();
    return !out->faces.empty();
}

// The largest distance from a corner of either to the nearest corner of
// the other, face by face; infinite when the face counts differ.
double faceDistance(const DrawItem &item, const ObjMesh &obj, size_t *worstFace = nullptr)
{
    const Geometry &g = *item.geometry;
    std::vector<std::vector<Vec3>> faces;
    for (size_t t = 0; t < g.triangleFaces.size(); ++t) {
        const uint32_t f = g.triangleFaces[t];
        if (f >= obj.faces.size())
            return INFINITY;
        if (faces.size() <= f)
            faces.resize(f + 1);
        for (int i = 0; i < 3; ++i) {
            const uint32_t v = g.triangles[t * 3 + size_t(i)];
            faces[f].push_back(item.world.mapPoint({g.positions[v * 3], g.positions[v * 3 + 1], g.positions[v * 3 + 2]}));
        }
    }
    if (faces.size() != obj.faces.size())
        return INFINITY;
    auto nearest = [](const Vec3 &p, const std::vector<Vec3> &set) {
        double best = INFINITY;
        for (const Vec3 &q : set)
            best = std::min(best, length(p - q));
        return best;
    };
    double worst = 0.0;
    for (size_t f = 0; f < faces.size(); ++f) {
        double here = 0.0;
        for (const Vec3 &p : faces[f])
            here = std::max(here, nearest(p, obj.faces[f]));
        for (const Vec3 &p : obj.faces[f])
            here = std::max(here, nearest(p, faces[f]));
        if (here > worst && worstFace)
            *worstFace = f;
        worst = std::max(worst, here);
    }
    return worst;
}

// Whether polyCube, polyPlane and polyCylinder come out numbered as Maya
// numbers them (the cube's vertex 4 at its top back left, the plane's
// vertex 0 at +z, a cylinder's vertex 0 one step round from the x axis
// and fanned caps of one subdivision): scenes that extrude primitives
// land where Maya's exports put them only then.
bool primitivesAsMaya()
{
    auto make = [](const char *type, const char *key, double value) {
        SceneNode node;
        node.type = type;
        if (key) {
            AttributeValue a;
            a.numbers.push_back(value);
            node.attributes[key] = a;
        }
        OperationInput in(node);
        ShapeValue out;
        std::string why;
        const Operation *op = findOperation(type);
        return op && op->apply(in, &out, &why) && out.mesh ? *out.mesh : PolyMesh();
    };
    const PolyMesh cube = make("polyCube", nullptr, 0), plane = make("polyPlane", nullptr, 0);
    const PolyMesh cylinder = make("polyCylinder", "sc", 1);
    return cube.vertexCount() == 8 && cube.point(4).y > 0 && cube.point(4).z < 0 && plane.vertexCount() > 0
        && plane.point(0).z > 0 && cylinder.vertexCount() == 42 && cylinder.faceCount() == 60
        && std::fabs(cylinder.point(0).z) > 0.1;
}

QString sharedDir()
{
    return qEnvironmentVariable("QMAYA_SHARED_DIR");
}

} // namespace

Q_DECLARE_METATYPE(Step)

class tst_Extrude : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void steps_data();
    void steps();
    void boundedForHostileValues_data();
    void boundedForHostileValues();
    void binaryScene_data();
    void binaryScene();
    void exportedHistory_data();
    void exportedHistory();
};

void tst_Extrude::steps_data()
{
    QTest::addColumn<int>("start"); // 0 the cube, n > 0 an n by n grid
    QTest::addColumn<QVector<Step>>("chain");
    QTest::addColumn<int>("vertices");
    QTest::addColumn<int>("faces");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<QStringList>("checks");

    using V = std::map<std::string, QVariant>;
    auto s = [](const char *type, V values) { return Step{type, values}; };
    const QString f1 = QStringLiteral("f[1]");

    // The top face (2 3 5 4) raised by one: copies 8-11 of 2 3 5 4; the
    // cap keeps index 1, the sides follow its edges 2-3, 3-5, 5-4, 4-2;
    // new edges side by side, rising ones before the top.
    QTest::newRow("cube, top face") << 0 << QVector<Step>{s("polyExtrudeFace", {{"ics", f1}, {"ltz", 1.0}})} << 12 << 10
                                    << true
                                    << QStringList{"v:8:-0.5,1.5,0.5", "v:10:0.5,1.5,-0.5", "f:1:8,9,10,11",
                                                   "f:6:2,3,9,8", "f:7:3,5,10,9", "f:9:4,2,8,11",
                                                   "e:12:2,8", "e:13:3,9", "e:14:8,9", "e:15:5,10", "e:16:9,10",
                                                   "e:19:8,11"};
    QTest::newRow("cube, top face twice")
        << 0
        << QVector<Step>{s("polyExtrudeFace", {{"ics", f1}, {"ltz", 1.0}}), s("polyExtrudeFace", {{"ics", f1}, {"ltz", 1.0}})}
        << 16 << 14 << true << QStringList{"v:12:-0.5,2.5,0.5", "f:1:12,13,14,15", "f:10:8,9,13,12"};
    // The second step extrudes a side the first made: f[6] = (2 3 9 8),
    // facing +z.
    QTest::newRow("cube, a new side extruded")
        << 0
        << QVector<Step>{s("polyExtrudeFace", {{"ics", f1}, {"ltz", 1.0}}),
                         s("polyExtrudeFace", {{"ics", QStringLiteral("f[6]")}, {"ltz", 0.5}})}
        << 16 << 14 << true << QStringList{"v:12:-0.5,0.5,1", "v:14:0.5,1.5,1", "f:6:12,13,14,15", "f:10:2,3,13,12"};
    // Three divisions: each border vertex's copies together, the cap's
    // last, and its rising edges together as it is met.
    QTest::newRow("cube, three divisions")
        << 0 << QVector<Step>{s("polyExtrudeFace", {{"ics", f1}, {"ltz", 3.0}, {"d", 3}})} << 20 << 18 << true
        << QStringList{"e:12:2,8", "e:13:8,9", "e:14:9,10", "e:15:3,11", "e:18:8,11", "v:8:-0.5,1.5,0.5", "v:9:-0.5,2.5,0.5", "v:10:-0.5,3.5,0.5", "v:11:0.5,1.5,0.5",
                       "f:1:10,13,16,19", "f:6:2,3,11,8", "f:7:8,11,12,9", "f:8:9,12,13,10"};
    // Faces pulled apart: each face its own copies.
    QTest::newRow("cube, two faces apart")
        << 0
        << QVector<Step>{s("polyExtrudeFace", {{"ics", QStringLiteral("f[0:1]")}, {"kft", 0.0}, {"ltz", 1.0}})} << 16
        << 14 << true << QStringList{"v:8:-0.5,-0.5,1.5", "v:12:-0.5,1.5,0.5", "f:0:8,9,10,11", "f:1:12,13,14,15"};
    QTest::newRow("cube, two faces together")
        << 0 << QVector<Step>{s("polyExtrudeFace", {{"ics", QStringLiteral("f[0:1]")}, {"t", QVariantList{0, 0, 0}}})}
        << 14 << 12 << true << QStringList{"f:0:8,9,10,11", "f:1:11,10,12,13"};
    // Four faces round the grid's middle vertex (12): its copy is the
    // third made (walking f[6] = 6 7 12 11), and 12 itself, left without
    // faces, is dropped, so the copy is 26 of 33.
    QTest::newRow("grid, region round a vertex")
        << 4
        << QVector<Step>{s("polyExtrudeFace", {{"ics", QStringLiteral("f[5:6] f[9:10]")}, {"ltz", 2.0}})} << 33 << 24
        << false << QStringList{"v:26:0,2,0", "v:24:-1,2,1", "v:11:-1,0,0", "f:5:24,25,26,27"};
    // Two regions whose faces interleave by index ({0 4} and {2 6}): the
    // copies follow region by region, 0 1 6 5 11 10 then 2 3 8 7 13 12.
    QTest::newRow("grid, two regions")
        << 4 << QVector<Step>{s("polyExtrudeFace", {{"ics", QStringLiteral("f[0] f[2] f[4] f[6]")}, {"ltz", 1.0}})} << 37
        << 28 << false << QStringList{"v:29:-1,1,0", "v:31:0,1,2", "f:2:31,32,33,34", "f:4:28,27,29,30"};
    // A whole open grid keeps its faces, walked the other way, and closes.
    QTest::newRow("grid, whole shell")
        << 2 << QVector<Step>{s("polyExtrudeFace", {{"ics", QStringLiteral("f[*]")}, {"tk", 0.5}})} << 18 << 16 << true
        << QStringList{"v:9:-1,0.5,1", "f:0:9,10,11,12", "f:4:0,3,4,1", "f:8:0,1,10,9"};
    QTest::newRow("grid, half") << 2
                                << QVector<Step>{s("polyExtrudeFace", {{"ics", QStringLiteral("f[0:1]")}, {"ltz", 1.0}})}
                                << 15 << 10 << false << QStringList{"v:9:-1,1,1", "f:0:9,10,11,12"};
    // Translate about the pivot in world space, the matrix stored on the node.
    QTest::newRow("cube, world translate")
        << 0
        << QVector<Step>{s("polyExtrudeFace",
                           {{"ics", f1}, {"ws", 1}, {"ix", QVariantList{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1}},
                            {"t", QVariantList{0, 2, 0}}})}
        << 12 << 10 << true << QStringList{"v:8:-0.5,1.5,0.5"};
    QTest::newRow("chip off, duplicated")
        << 0 << QVector<Step>{s("polyChipOff", {{"ics", f1}, {"t", QVariantList{0, 1, 0}}})} << 12 << 7 << false
        << QStringList{"f:1:2,3,5,4", "f:6:8,9,10,11", "v:8:-0.5,1.5,0.5"};
    QTest::newRow("chip off, detached")
        << 0 << QVector<Step>{s("polyChipOff", {{"ics", f1}, {"dup", 0}})} << 12 << 6 << false
        << QStringList{"f:1:8,9,10,11", "v:8:-0.5,0.5,0.5"};
    // A grid's first edge (0 1) extruded: copies 9 and 10, the new face
    // walking it against the face beside it (0 -> 1), as Maya's export of
    // a cylinder opened and extruded along its rim has it.
    QTest::newRow("edge, open border")
        << 2 << QVector<Step>{s("polyExtrudeEdge", {{"ics", QStringLiteral("e[0]")}, {"t", QVariantList{0, 0, 1}}})}
        << 11 << 5 << false << QStringList{"v:9:-1,0,2", "v:10:0,0,2", "f:4:1,0,9,10", "e:12:0,9", "e:13:1,10", "e:14:9,10"};
    // Two edges of a ring (0 1 and 1 2): the second shares the first's
    // rising edge at 1; edges per extruded edge: rising at its first
    // vertex, at its second, then its top.
    QTest::newRow("edge, two in a row")
        << 2 << QVector<Step>{s("polyExtrudeEdge", {{"ics", QStringLiteral("e[0] e[4]")}, {"t", QVariantList{0, 0, 1}}})}
        << 12 << 6 << false << QStringList{"v:11:1,0,2", "f:5:2,1,10,11", "e:15:2,11", "e:16:10,11"};
    QTest::newRow("edge, two divisions")
        << 2
        << QVector<Step>{s("polyExtrudeEdge", {{"ics", QStringLiteral("e[0]")}, {"t", QVariantList{0, 0, 2}}, {"d", 2}})}
        << 13 << 6 << false
        << QStringList{"v:9:-1,0,2", "v:10:-1,0,3", "v:11:0,0,2", "f:4:1,0,9,11", "f:5:11,9,10,12", "e:13:9,10", "e:15:11,12",
                       "e:16:9,11", "e:17:10,12"};
    QTest::newRow("poke") << 0 << QVector<Step>{s("polyPoke", {{"ics", QStringLiteral("f[0]")}, {"ltz", 1.0}})} << 9 << 9
                          << true << QStringList{"v:8:0,0,1.5", "f:0:0,1,8", "f:6:1,3,8", "f:8:2,0,8"};
    // Midpoints of f[0]'s edges 0 1 4 5 in edge order (8-11), its centre 12.
    QTest::newRow("subdivide one face")
        << 0 << QVector<Step>{s("polySubdFace", {{"ics", QStringLiteral("f[0]")}})} << 13 << 9 << true
        << QStringList{"v:12:0,0,0.5", "f:0:0,8,12,10"};
    QTest::newRow("subdivide twice") << 0 << QVector<Step>{s("polySubdFace", {{"dv", 2}})} << 98 << 96 << true
                                     << QStringList{};
    // One edge (0 1, between the front and the bottom) cut off: its ends
    // become two vertices each, one strip joins them.
    QTest::newRow("bevel, one edge") << 0 << QVector<Step>{s("polyBevel3", {{"ics", QStringLiteral("e[0]")}, {"o", 0.1}})}
                                     << 10 << 7 << true << QStringList{};
    QTest::newRow("bevel, every edge") << 0 << QVector<Step>{s("polyBevel3", {{"ics", QStringLiteral("e[*]")}, {"o", 0.1}})}
                                       << 24 << 26 << true << QStringList{};
    QTest::newRow("bevel, the top's edges")
        << 0 << QVector<Step>{s("polyBevel", {{"ics", QStringLiteral("e[1:2] e[6:7]")}, {"o", 0.1}})} << 12 << 10 << true
        << QStringList{};
    // Vertex 3 (0.5 0.5 0.5): three base vertices on its edges, a spike
    // of three triangles, its tip at vertex 3 pulled out along (1 1 1).
    QTest::newRow("vertex spike")
        << 0 << QVector<Step>{s("polyExtrudeVertex", {{"ics", QStringLiteral("vtx[3]")}, {"w", 0.25}, {"l", 1.0}})} << 11
        << 9 << true << QStringList{"v:3:1.07735,1.07735,1.07735"};
    QTest::newRow("vertex spike, two rings")
        << 0
        << QVector<Step>{s("polyExtrudeVertex", {{"ics", QStringLiteral("vtx[3]")}, {"w", 0.25}, {"l", 1.0}, {"d", 2}})}
        << 14 << 12 << true << QStringList{};
    // A grid's inner edge 1-4 from its border to its middle: the border
    // vertex 1 becomes two (9 and 10, 8 and 9 once 1 is dropped), the
    // middle one keeps itself between two new ones and a cap closes the
    // strip's end.
    QTest::newRow("bevel, from the open border")
        << 2 << QVector<Step>{s("polyBevel", {{"ics", QStringLiteral("e[1]")}, {"o", 0.1}})} << 12 << 6 << false
        << QStringList{"v:8:-0.1,0,1", "v:9:0.1,0,1"};
    QTest::newRow("triangulate") << 0 << QVector<Step>{s("polyTriangulate", {})} << 8 << 12 << true
                                 << QStringList{"f:0:0,1,3"};
    QTest::newRow("triangulate, then quads")
        << 0 << QVector<Step>{s("polyTriangulate", {}), s("polyQuad", {})} << 8 << 6 << true << QStringList{};
}

void tst_Extrude::steps()
{
    QFETCH(int, start);
    QFETCH(QVector<Step>, chain);
    QFETCH(int, vertices);
    QFETCH(int, faces);
    QFETCH(bool, closed);
    QFETCH(QStringList, checks);
    QString failure;
    const PolyMesh m = applySteps(start == 0 ? cube() : grid(start), chain, &failure);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(int(m.vertexCount()), vertices);
    QCOMPARE(int(m.faceCount()), faces);
    QCOMPARE(closedAndOriented(m), closed);
    for (const QString &check : checks) {
        const QString problem = checkOne(m, check);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
}

// Division counts, ranges and values no scene should hold: refused or
// bounded, never built past their size.
void tst_Extrude::boundedForHostileValues_data()
{
    QTest::addColumn<Step>("step");
    using V = std::map<std::string, QVariant>;
    QTest::newRow("huge divisions") << Step{"polyExtrudeFace", V{{"ics", QStringLiteral("f[*]")}, {"d", 1e12}}};
    QTest::newRow("NaN move") << Step{"polyExtrudeFace", V{{"ics", QStringLiteral("f[0:4294967295]")}, {"ltz", NAN}}};
    QTest::newRow("edge, huge divisions") << Step{"polyExtrudeEdge", V{{"ics", QStringLiteral("e[*]")}, {"d", -5}}};
    QTest::newRow("subdivide, many levels") << Step{"polySubdFace", V{{"dv", 1e9}}};
    QTest::newRow("vertex, huge divisions") << Step{"polyExtrudeVertex", V{{"ics", QStringLiteral("vtx[*]")}, {"d", 1e9}, {"w", 0.1}}};
    QTest::newRow("bevel, huge offset") << Step{"polyBevel3", V{{"ics", QStringLiteral("e[*]")}, {"o", 1e30}}};
}

void tst_Extrude::boundedForHostileValues()
{
    QFETCH(Step, step);
    const Operation *op = findOperation(step.type.toStdString());
    QVERIFY(op);
    SceneNode node;
    for (const auto &v : step.values) {
        AttributeValue a;
        a.isText = v.second.userType() == QMetaType::QString;
        if (a.isText)
            a.text = v.second.toString().toStdString();
        else
            a.numbers.push_back(v.second.toDouble());
        node.attributes[v.first] = a;
    }
    OperationInput in(node);
    in.inputs.push_back(ShapeValue{std::make_shared<PolyMesh>(cube()), nullptr, nullptr});
    const uint64_t bound = op->size(in);
    QVERIFY(bound > 0);
    if (bound > (uint64_t(1) << 30))
        return; // the budget refuses it before it is built
    ShapeValue out;
    std::string why;
    QVERIFY(op->apply(in, &out, &why));
    QVERIFY(out.mesh && out.mesh->isConsistent());
    QVERIFY(out.mesh->bytes() <= bound);
    for (size_t v = 0; v < out.mesh->vertexCount(); ++v)
        QVERIFY(std::isfinite(out.mesh->points[v * 3]));
}

// The same history written as Maya ASCII and as Maya binary (both
// flavours): a cube whose face 1 is extruded twice, each time moved up by
// one, the second time through the face the first one kept. Drawn, the
// mesh has the cube's six faces and eight sides and reaches up to
// y = 0.5 + 1 + 1.
void tst_Extrude::binaryScene_data()
{
    QTest::addColumn<int>("format"); // 0 ASCII, 1 FOR4, 2 FOR8
    QTest::newRow("ASCII") << 0;
    QTest::newRow("binary FOR4") << 1;
    QTest::newRow("binary FOR8") << 2;
}

void tst_Extrude::binaryScene()
{
    QFETCH(int, format);
    MayaScene parsed;
    std::string error;
    if (format == 0) {
        const QByteArray ma = "//Maya ASCII 2018 scene\nrequires maya \"2018\";\ncurrentUnit -l centimeter -a degree -t film;\n"
                              "createNode transform -n \"box\";\ncreateNode mesh -n \"boxShape\" -p \"box\";\n"
                              "createNode polyCube -n \"cube\";\n"
                              "createNode polyExtrudeFace -n \"up1\";\n\tsetAttr \".ics\" -type \"componentList\" 1 \"f[1]\";\n"
                              "\tsetAttr \".t\" -type \"double3\" 0 1 0;\n"
                              "createNode polyExtrudeFace -n \"up2\";\n\tsetAttr \".ics\" -type \"componentList\" 1 \"f[1]\";\n"
                              "\tsetAttr \".t\" -type \"double3\" 0 1 0;\n"
                              "connectAttr \"cube.out\" \"up1.ip\";\nconnectAttr \"up1.out\" \"up2.ip\";\n"
                              "connectAttr \"up2.out\" \"boxShape.i\";\n";
        QVERIFY2(parseMayaAscii(ma.constData(), size_t(ma.size()), &parsed, &error), error.c_str());
    } else {
        const MbWriter w(format == 2);
        const QByteArray mb = w.scene({w.node("XFRM", "box"), w.node("DMSH", "boxShape", "box"), w.node("PCUB", "cube"),
                                       w.node("PEXF", "up1", {}, {w.faceList("ics", {{1, 1}}), w.doubles("DBL3", "t", {0, 1, 0})}),
                                       w.node("PEXF", "up2", {}, {w.faceList("ics", {{1, 1}}), w.doubles("DBL3", "t", {0, 1, 0})}),
                                       w.connections({{"cube.out", "up1.ip"}, {"up1.out", "up2.ip"}, {"up2.out", "boxShape.i"}})});
        QVERIFY2(parseMayaBinary(mb.constData(), size_t(mb.size()), &parsed, &error), error.c_str());
    }
    EvaluatedScene evaluated;
    QVERIFY2(evaluateScene(parsed, std::string(), &evaluated, &error), error.c_str());
    for (const std::string &warning : evaluated.warnings)
        QVERIFY2(warning.find("history not evaluated") == std::string::npos, warning.c_str());
    QCOMPARE(int(evaluated.items.size()), 1);
    const Geometry &g = *evaluated.items.front().geometry;
    QCOMPARE(*std::max_element(g.triangleFaces.begin(), g.triangleFaces.end()) + 1, 14u);
    float top = -INFINITY;
    for (size_t v = 1; v < g.positions.size(); v += 3)
        top = std::max(top, g.positions[v]);
    QCOMPARE(top, 2.5f);
}

void tst_Extrude::exportedHistory_data()
{
    QTest::addColumn<QString>("scene");
    QTest::addColumn<QString>("obj");
    QTest::addColumn<QByteArray>("group");
    QTest::addColumn<QByteArray>("shape");
    QTest::addColumn<bool>("fromPrimitive");
    const QString dir = sharedDir() + QLatin1String("/scenes/history/");
    const QString gun = dir + QLatin1String("kaden-fantasygun/"), ceiling = dir + QLatin1String("ballred95-spaceceilinggun/");
    // A stored mesh extruded four times over the same four faces, with
    // tweaks of the cap between.
    QTest::newRow("fantasy gun, grip") << gun + "FantasyGun.ma" << gun + "FantasyGun.obj" << QByteArray("pCube11")
                                       << QByteArray("pCubeShape11") << false;
    // A cube split four times, then single faces extruded eight times over
    // (the sides of one extrusion split and extruded again).
    QTest::newRow("fantasy gun, barrel") << gun + "FantasyGun.ma" << gun + "FantasyGun.obj" << QByteArray("pCube7")
                                         << QByteArray("pCubeShape7") << true;
    // A stored mesh's 2x2 faces extruded, then split four times across
    // the new sides by their edge numbers.
    QTest::newRow("fantasy gun, stock") << gun + "FantasyGun.ma" << gun + "FantasyGun.obj" << QByteArray("pCube4")
                                        << QByteArray("pCubeShape4") << false;
    QTest::newRow("fantasy gun, trigger") << gun + "FantasyGun.ma" << gun + "FantasyGun.obj" << QByteArray("pCube5")
                                          << QByteArray("pCubeShape5") << true;
    // A whole plane extruded with a thickness.
    QTest::newRow("ceiling gun, plane") << ceiling + "Spaceceilinggun.ma" << ceiling + "spaceceilinggun.obj"
                                        << QByteArray("pPlane1") << QByteArray("pPlaneShape1") << true;
    // A cylinder's bottom ring extruded twice as edges, then its cap and
    // the new band as faces.
    QTest::newRow("ceiling gun, cylinder") << ceiling + "Spaceceilinggun.ma" << ceiling + "spaceceilinggun.obj"
                                           << QByteArray("pCylinder2") << QByteArray("pCylinderShape2") << true;
    // polyCylinder with fanned caps, Maya's own numbering.
    QTest::newRow("ceiling gun, plain cylinder") << ceiling + "Spaceceilinggun.ma" << ceiling + "spaceceilinggun.obj"
                                                 << QByteArray("pCylinder1") << QByteArray("pCylinderShape1") << true;
    QTest::newRow("ceiling gun, lofted 1") << ceiling + "Spaceceilinggun.ma" << ceiling + "spaceceilinggun.obj"
                                           << QByteArray("loftedSurface1") << QByteArray("loftedSurfaceShape1") << false;
    QTest::newRow("ceiling gun, lofted 2") << ceiling + "Spaceceilinggun.ma" << ceiling + "spaceceilinggun.obj"
                                           << QByteArray("loftedSurface2") << QByteArray("loftedSurfaceShape2") << false;
}

void tst_Extrude::exportedHistory()
{
    QFETCH(QString, scene);
    QFETCH(QString, obj);
    QFETCH(QByteArray, group);
    QFETCH(QByteArray, shape);
    QFETCH(bool, fromPrimitive);
    if (fromPrimitive && !primitivesAsMaya())
        QSKIP("the history starts from a primitive not yet numbered as Maya numbers it");
    if (sharedDir().isEmpty() || !QFile::exists(scene) || !QFile::exists(obj))
        QSKIP("QMAYA_SHARED_DIR is unset or lacks scenes/history/; Maya's exports are not available");
    QFile file(scene);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    MayaScene parsed;
    std::string error;
    QVERIFY2(parseMayaAscii(text.constData(), size_t(text.size()), &parsed, &error), error.c_str());
    EvaluatedScene evaluated;
    QVERIFY2(evaluateScene(parsed, std::string(), &evaluated, &error), error.c_str());
    // A step of another family this build does not evaluate yet skips the
    // row; one of the steps tested here fails it.
    const std::string prefix = "history not evaluated: ";
    for (const std::string &w : evaluated.warnings) {
        const size_t at = w.find(prefix);
        if (w.find("on " + shape.toStdString() + " ") == std::string::npos
            && w.find("on " + shape.toStdString() + ",") == std::string::npos)
            continue;
        const std::string type = at == std::string::npos ? std::string() : w.substr(at + prefix.size(), w.find(' ', at + prefix.size()) - at - prefix.size());
        const bool ours = type.rfind("polyExtrude", 0) == 0 || type.rfind("polyBevel", 0) == 0 || type == "polyChipOff"
            || type == "polyPoke" || type == "polySubdFace" || type == "polyTriangulate" || type == "polyQuad";
        if (!ours && !type.empty())
            QSKIP(qPrintable(QStringLiteral("the history needs %1, not evaluated in this build").arg(QString::fromStdString(type))));
        QFAIL(w.c_str());
    }
    ObjMesh expected;
    QVERIFY(readObjGroup(obj, group, &expected));
    double best = INFINITY;
    size_t worstFace = 0;
    QStringList faceCounts;
    for (const DrawItem &item : evaluated.items) {
        size_t face = 0;
        const double d = faceDistance(item, expected, &face);
        if (d < best) {
            best = d;
            worstFace = face;
        }
        faceCounts << QString::number(item.geometry->triangleFaces.empty() ? 0 : *std::max_element(item.geometry->triangleFaces.begin(), item.geometry->triangleFaces.end()) + 1);
    }
    // Maya's export keeps six decimals.
    QVERIFY2(best < 2e-3, qPrintable(QStringLiteral("no drawn mesh has the %1 faces of the export within 2e-3: %2 at face %3 (drawn: %4)")
                                         .arg(expected.faces.size())
                                         .arg(best)
                                         .arg(worstFace)
                                         .arg(faceCounts.join(QLatin1Char(' ')))));
}

QTEST_GUILESS_MAIN(tst_Extrude)
#include "tst_extrude.moc"
