// The geometry layer's common ground: component lists, the mesh edits the
// operations share, cutting polygons into triangles, the steps that keep
// topology, and the history evaluator's warnings and budget.

#include "mayapreview/ascii/mayaasciiparser.h"
#include "mayapreview/evaluate/sceneevaluator.h"
#include "mayapreview/geometry/components.h"
#include "mayapreview/geometry/inlinemesh.h"
#include "mayapreview/geometry/meshedit.h"
#include "mayapreview/geometry/meshtriangles.h"
#include "mayapreview/geometry/operation.h"
#include "mayapreview/geometry/polymesh.h"
#include "mayapreview/math/parallel.h"

#include <QtTest>

#include <cmath>

using namespace MayaPreview;

namespace
{

// A strip of n unit quads along x: vertices 0..n on y = 0, n+1..2n+1 on
// y = 1; face i is (i, i+1, n+2+i, n+1+i).
PolyMesh strip(int n, bool soft = false)
{
    PolyMeshBuilder b;
    for (int row = 0; row < 2; ++row) {
        for (int i = 0; i <= n; ++i)
            b.addPoint({double(i), double(row), 0.0});
    }
    for (int i = 0; i < n; ++i) {
        const uint32_t a = uint32_t(i), w = uint32_t(n + 1);
        b.addFace({a, a + 1, a + 1 + w, a + w}, soft);
    }
    return b.take();
}

QString join(const std::vector<uint32_t> &v)
{
    QStringList s;
    for (uint32_t i : v)
        s << QString::number(i);
    return s.join(QLatin1Char(' '));
}

double triangleArea(const Geometry &g)
{
    double area = 0.0;
    for (size_t t = 0; t + 2 < g.triangles.size(); t += 3) {
        const auto p = [&](size_t k) {
            const uint32_t v = g.triangles[t + k];
            return Vec3{g.positions[v * 3], g.positions[v * 3 + 1], g.positions[v * 3 + 2]};
        };
        area += length(cross(p(1) - p(0), p(2) - p(0))) / 2.0;
    }
    return area;
}

ShapeValue apply(const std::string &type, const SceneNode &node, const std::vector<PolyMesh> &inputs,
                 const std::vector<Mat4> &matrices = {}, std::string *why = nullptr)
{
    const Operation *op = findOperation(type);
    if (!op)
        return {};
    OperationInput in(node);
    for (const PolyMesh &m : inputs)
        in.inputs.push_back(ShapeValue{std::make_shared<PolyMesh>(m), nullptr, nullptr});
    in.inputMatrices = matrices;
    ShapeValue out;
    std::string reason;
    if (!op->apply(in, &out, why ? why : &reason))
        return {};
    return out;
}

void setText(SceneNode &node, const std::string &key, const std::string &text)
{
    node.attributes[key].isText = true;
    node.attributes[key].text = text;
}

EvaluatedScene evaluate(const QByteArray &text)
{
    MayaScene scene;
    std::string error;
    EvaluatedScene out;
    if (parseMayaAscii(text.constData(), size_t(text.size()), &scene, &error))
        evaluateScene(scene, std::string(), &out, &error, 1);
    return out;
}

// A strip of count faces bumped up and down, edges soft, hard or in turn;
// every fifth face a concave pentagon with a notch in its top edge, with
// locked, some corners take normals of their own, with uvs some faces
// have UVs of their own (seams).
enum Edges { SoftEdges, HardEdges, MixedEdges };

PolyMesh bumpyStrip(int count, Edges edges, bool locked, bool uvs)
{
    PolyMeshBuilder b;
    const uint32_t w = uint32_t(count + 1);
    for (int row = 0; row < 2; ++row) {
        for (int i = 0; i <= count; ++i)
            b.addPoint({double(i), double(row), std::sin(i * 0.7 + row) * 0.3});
    }
    for (int i = 0; i < count; ++i) {
        const uint32_t a = uint32_t(i);
        const bool soft = edges == SoftEdges || (edges == MixedEdges && i % 3 != 0);
        if (i % 5 == 4) {
            const uint32_t notch = b.addPoint({i + 0.5, 0.4, 0.1});
            b.addFace({a, a + 1, a + 1 + w, notch, a + w}, soft);
        } else {
            b.addFace({a, a + 1, a + 1 + w, a + w}, soft);
        }
    }
    PolyMesh m = b.take();
    if (locked) {
        m.cornerNormals.assign(m.cornerCount() * 3, UnlockedCornerNormal);
        for (size_t k = 0; k < m.cornerCount(); k += 11) {
            m.cornerNormals[k * 3] = 0.0f;
            m.cornerNormals[k * 3 + 1] = 0.6f;
            m.cornerNormals[k * 3 + 2] = 0.8f;
        }
    }
    if (uvs) {
        UVSet set;
        for (size_t v = 0; v < m.vertexCount(); ++v) {
            set.uvs.push_back(float(m.point(v).x / count));
            set.uvs.push_back(float(m.point(v).y));
        }
        for (size_t f = 0; f < m.faceCount(); ++f) {
            for (uint32_t k = m.faceBegin(f); k < m.faceEnd(f); ++k) {
                const int32_t uv = int32_t(m.faceVertices[k]);
                set.cornerUVs.push_back(f % 4 == 1 ? int32_t(m.vertexCount() - 1) - uv % 7 : uv);
            }
        }
        m.uvSets.push_back(set);
    }
    return m;
}

// A strip of triangles with, at the start of each of stars runs of faces,
// a star of points corners: a concave face whose cutting spends clipping
// work by the square of its corners.
PolyMesh starsAmongTriangles(int stars, int points)
{
    PolyMeshBuilder b;
    for (int s = 0; s < stars; ++s) {
        const double x = s * 3.0;
        std::vector<uint32_t> star;
        for (int p = 0; p < points; ++p) {
            const double angle = 2.0 * M_PI * p / points, radius = p % 2 ? 0.4 : 1.0;
            star.push_back(b.addPoint({x + radius * std::cos(angle), radius * std::sin(angle), 0.0}));
        }
        b.addFace(star, false);
        for (size_t t = 1; t < FacesPerRun; ++t) {
            const uint32_t a = b.addPoint({x + 0.001 * double(t), 2.0, 0.0});
            const uint32_t c = b.addPoint({x + 0.001 * double(t) + 0.0005, 2.5, 0.0});
            const uint32_t d = b.addPoint({x + 0.001 * double(t) + 0.001, 2.0, 0.0});
            b.addFace({a, d, c}, true);
        }
    }
    return b.take();
}

} // namespace

Q_DECLARE_METATYPE(MayaPreview::PolyMesh)

namespace
{

// A strip of count quads as a file stores it, every edge listed, with
// UVs; with broken, every 97th face names an edge that does not exist,
// every 89th edge a vertex that does not, and every 101st face lacks its
// last corner.
MeshData storedStrip(int count, bool broken)
{
    MeshData d;
    const int w = count + 1;
    for (int row = 0; row < 2; ++row) {
        for (int i = 0; i <= count; ++i)
            d.points.insert(d.points.end(), {float(i), float(row), float(i % 3) * 0.1f});
    }
    // Along the bottom row, then the top, then across.
    for (int row = 0; row < 2; ++row) {
        for (int i = 0; i < count; ++i) {
            d.edges.insert(d.edges.end(), {row * w + i, row * w + i + 1});
            d.edgeSoft.push_back(uint8_t(i % 2));
        }
    }
    for (int i = 0; i <= count; ++i) {
        d.edges.insert(d.edges.end(), {i, w + i});
        d.edgeSoft.push_back(1);
    }
    for (size_t e = 88; broken && e < d.edges.size() / 2; e += 89)
        d.edges[e * 2 + 1] = 4 * w;
    d.faceStarts.push_back(0);
    MeshUVSet uvs;
    uvs.name = "map1";
    for (int v = 0; v < 2 * w; ++v)
        uvs.uvs.insert(uvs.uvs.end(), {float(v % w) / float(count), float(v / w)});
    for (int i = 0; i < count; ++i) {
        const int across = 2 * count + i;
        std::vector<int32_t> face = {i, across + 1, -(count + i) - 1, -across - 1};
        if (broken && i % 97 == 96)
            face[1] = 1 << 28;
        if (broken && i % 101 == 100)
            face.pop_back();
        d.faceEdges.insert(d.faceEdges.end(), face.begin(), face.end());
        d.faceStarts.push_back(uint32_t(d.faceEdges.size()));
        for (int32_t v : {i, i + 1, w + i + 1, w + i})
            uvs.cornerUVs.push_back(i % 7 == 3 ? -1 : v);
    }
    d.uvSets.push_back(uvs);
    return d;
}

const QByteArray Header = "//Maya ASCII 2020 scene\nrequires maya \"2020\";\ncurrentUnit -l centimeter -a degree -t film;\n";

} // namespace

class tst_Geometry : public QObject
{
    Q_OBJECT

private slots:
    void componentLists_data();
    void componentLists();
    void keepFacesRenumbers();
    void reverseFaceKeepsEdges();
    void concaveFacesKeepTheirOutline_data();
    void concaveFacesKeepTheirOutline();
    void softAndHardEdges_data();
    void softAndHardEdges();
    void trianglesWhateverTheThreads_data();
    void trianglesWhateverTheThreads();
    void storedMeshWhateverTheThreads_data();
    void storedMeshWhateverTheThreads();
    void tweakMovesNumberedVertices();
    void uniteJoinsInOrder();
    void normalDirections_data();
    void normalDirections();
    void historyWarnings_data();
    void historyWarnings();
};

void tst_Geometry::componentLists_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("faces");
    QTest::addColumn<QString>("edges");
    QTest::addColumn<QString>("vertices");

    // On strip(4): 4 faces, 13 edges, 10 vertices.
    QTest::newRow("single and range") << "f[0] f[2:3]" << "0 2 3" << "" << "";
    QTest::newRow("all faces") << "f[*]" << "0 1 2 3" << "" << "";
    QTest::newRow("overlapping ranges once each") << "f[1:2] f[0:1] f[2]" << "0 1 2" << "" << "";
    QTest::newRow("ranges past the end clipped") << "f[3:4000000000] e[12:99]" << "3" << "12" << "";
    QTest::newRow("every kind") << "vtx[9] e[0:1] f[1]" << "1" << "0 1" << "9";
    QTest::newRow("wide ranges many times over")
        << QString("f[0:4294967295] ").repeated(2000) << "0 1 2 3" << "" << "";
    QTest::newRow("malformed items left out") << "f[ f[-1] f[2:1] f[x] e[3" << "" << "" << "";
    QTest::newRow("unknown kinds left out") << "cv[0] f[1] uv[3]" << "1" << "" << "";
}

void tst_Geometry::componentLists()
{
    QFETCH(QString, list);
    const PolyMesh m = strip(4);
    QCOMPARE(m.faceCount(), size_t(4));
    QCOMPARE(m.edgeCount(), size_t(13));
    const ComponentSelection s = selectComponents(list.toStdString(), m);
    QTEST(join(s.faces), "faces");
    QTEST(join(s.edges), "edges");
    QTEST(join(s.vertices), "vertices");
}

void tst_Geometry::keepFacesRenumbers()
{
    // Dropping the first face of the strip frees vertices 0 and 4 and the
    // edges only it used; what stays keeps its order.
    PolyMesh m = strip(3);
    std::vector<uint32_t> vertexMap, edgeMap;
    keepFaces(&m, {0, 1, 1}, &vertexMap, &edgeMap);
    QVERIFY(m.isConsistent());
    QCOMPARE(m.faceCount(), size_t(2));
    QCOMPARE(m.vertexCount(), size_t(6));
    QCOMPARE(vertexMap[0], UINT32_MAX);
    QCOMPARE(vertexMap[1], 0u);
    QCOMPARE(vertexMap[4], UINT32_MAX);
    QCOMPARE(vertexMap[5], 3u);
    QCOMPARE(m.point(0).x, 1.0);
    QCOMPARE(join(std::vector<uint32_t>(m.faceVertices.begin(), m.faceVertices.begin() + 4)), QString("0 1 4 3"));
    // Strip(3) numbers its edges face by face: face 0 brings 0-3, face 1
    // edges 4-6: edge 1 (1-5 side) is shared and stays, first.
    QCOMPARE(edgeMap[0], UINT32_MAX);
    QCOMPARE(edgeMap[1], 0u);
    QCOMPARE(m.edgeCount(), size_t(7));
}

void tst_Geometry::reverseFaceKeepsEdges()
{
    PolyMesh m = strip(2);
    const std::vector<uint32_t> edgesBefore = m.edges;
    reverseFace(&m, 1);
    QVERIFY(m.isConsistent());
    QCOMPARE(m.edges, edgesBefore);
    QCOMPARE(join(std::vector<uint32_t>(m.faceVertices.begin() + 4, m.faceVertices.end())), QString("1 4 5 2"));
}

void tst_Geometry::concaveFacesKeepTheirOutline_data()
{
    QTest::addColumn<QVector<double>>("outline"); // x y pairs in the z = 0 plane
    QTest::addColumn<double>("area");
    QTest::newRow("convex quad") << QVector<double>{0, 0, 2, 0, 2, 1, 0, 1} << 2.0;
    QTest::newRow("L shape") << QVector<double>{0, 0, 2, 0, 2, 1, 1, 1, 1, 2, 0, 2} << 3.0;
    QTest::newRow("L shape from the notch") << QVector<double>{1, 1, 1, 2, 0, 2, 0, 0, 2, 0, 2, 1} << 3.0;
    QTest::newRow("arrow") << QVector<double>{0, 0, 2, 1, 0, 2, 1, 1} << 1.0;
    QTest::newRow("clockwise L") << QVector<double>{0, 2, 1, 2, 1, 1, 2, 1, 2, 0, 0, 0} << 3.0;
    // Combs of n teeth on a bar: 4n + 3 corners, each tooth 1.25 over a
    // bar of n; the largest stay just within the corners clipped, then
    // faces are fanned.
    for (int teeth : {1, 2, 15, 16}) {
        QVector<double> comb;
        for (int i = 0; i < teeth; ++i)
            comb << i << 0 << i << 2 << i + 0.5 << 2 << i + 0.5 << 1;
        comb << teeth << 0 << teeth << -1 << 0 << -1;
        QTest::addRow("comb of %d teeth", teeth) << comb << teeth * 2.25;
    }
}

void tst_Geometry::concaveFacesKeepTheirOutline()
{
    QFETCH(QVector<double>, outline);
    QFETCH(double, area);
    PolyMeshBuilder b;
    std::vector<uint32_t> face;
    for (int i = 0; i + 1 < outline.size(); i += 2)
        face.push_back(b.addPoint({outline[i], outline[i + 1], 0.0}));
    QVERIFY(b.addFace(face));
    const PolyMesh m = b.take();
    const std::shared_ptr<Geometry> g = trianglesOf(m);
    QCOMPARE(g->triangles.size(), (face.size() - 2) * 3);
    // A triangle outside the outline would add to the area.
    QVERIFY2(std::fabs(triangleArea(*g) - std::fabs(m.faceNormal(0).z) / 2.0) < 1e-6,
             qPrintable(QString::number(triangleArea(*g))));
    QVERIFY(std::fabs(triangleArea(*g) - area) < 1e-6);
}

void tst_Geometry::trianglesWhateverTheThreads_data()
{
    QTest::addColumn<PolyMesh>("mesh");
    const int run = int(FacesPerRun);
    for (const int count : {1, run - 1, run, run + 1, 2 * run + 3, 5 * run}) {
        QTest::addRow("%d soft faces", count) << bumpyStrip(count, SoftEdges, false, false);
        QTest::addRow("%d hard faces", count) << bumpyStrip(count, HardEdges, false, false);
        QTest::addRow("%d faces, mixed edges, locked normals, UVs", count) << bumpyStrip(count, MixedEdges, true, true);
    }
    QTest::addRow("%d hard faces with UVs", 2 * run + 3) << bumpyStrip(2 * run + 3, HardEdges, false, true);
    // Stars of 12,000 corners spend some 2^27 looks each: the work a mesh
    // may spend runs out at the third.
    QTest::newRow("clipping work spent") << starsAmongTriangles(4, 12000);
}

// A mesh is cut into the same triangles with the same normals and UVs on
// any number of threads.
void tst_Geometry::trianglesWhateverTheThreads()
{
    QFETCH(PolyMesh, mesh);
    const std::shared_ptr<Geometry> one = trianglesOf(mesh, 1);
    QVERIFY(one);
    QCOMPARE(one->triangles.size(), size_t(triangleCount(mesh) * 3));
    for (const int threads : {2, 3, 8, availableCores()}) {
        const std::shared_ptr<Geometry> many = trianglesOf(mesh, threads);
        QVERIFY(many);
        QVERIFY(many->positions == one->positions);
        QVERIFY(many->normals == one->normals);
        QVERIFY(many->uvs == one->uvs);
        QVERIFY(many->triangles == one->triangles);
        QVERIFY(many->triangleFaces == one->triangleFaces);
    }
}

void tst_Geometry::storedMeshWhateverTheThreads_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("broken");
    const int run = int(FacesPerRun);
    for (const int count : {1, 3, run - 1, run, run + 1, 3 * run + 5}) {
        QTest::addRow("%d faces", count) << count << false;
        QTest::addRow("%d faces, some broken", count) << count << true;
    }
}

// A stored mesh is read into the same polygons on any number of threads,
// broken faces left out alike.
void tst_Geometry::storedMeshWhateverTheThreads()
{
    QFETCH(int, count);
    QFETCH(bool, broken);
    const MeshData stored = storedStrip(count, broken);
    const PolyMesh one = polyMeshFromInline(stored, 1);
    QVERIFY(one.isConsistent());
    QVERIFY(broken ? one.faceCount() < size_t(count) || count < 89 : one.faceCount() == size_t(count));
    for (const int threads : {2, 3, 8, availableCores()}) {
        const PolyMesh many = polyMeshFromInline(stored, threads);
        QVERIFY(many.points == one.points);
        QVERIFY(many.edges == one.edges);
        QVERIFY(many.edgeSoft == one.edgeSoft);
        QVERIFY(many.faceStarts == one.faceStarts);
        QVERIFY(many.faceVertices == one.faceVertices);
        QVERIFY(many.faceEdges == one.faceEdges);
        QCOMPARE(many.uvSets.size(), one.uvSets.size());
        QVERIFY(many.uvSets[0].cornerUVs == one.uvSets[0].cornerUVs);
    }
}

void tst_Geometry::softAndHardEdges_data()
{
    QTest::addColumn<bool>("soft");
    QTest::addColumn<int>("renderVertices");
    QTest::newRow("hard strip keeps its vertices") << false << 6;
    QTest::newRow("soft strip shares them") << true << 6;
}

void tst_Geometry::softAndHardEdges()
{
    QFETCH(bool, soft);
    // Folded along its middle edge, a soft strip shares normals there and
    // a hard one draws each face flat.
    PolyMesh m = strip(2, soft);
    m.setPoint(2, {1.0, 0.0, 1.0});
    m.setPoint(5, {1.0, 1.0, 1.0});
    const std::shared_ptr<Geometry> g = trianglesOf(m);
    QTEST(int(g->positions.size() / 3), "renderVertices");
    QCOMPARE(g->normals.empty(), !soft);
    if (soft) {
        // The vertex on the fold, (1, 0, 0), has the mean of the normals of
        // both faces, +z and the second face's along x.
        bool found = false;
        for (size_t v = 0; v < g->positions.size() / 3; ++v) {
            if (g->positions[v * 3] == 1.0f && g->positions[v * 3 + 1] == 0.0f && g->positions[v * 3 + 2] == 0.0f) {
                found = true;
                QVERIFY2(std::fabs(std::fabs(g->normals[v * 3 + 2]) - std::sqrt(0.5)) < 1e-3,
                         qPrintable(QString::number(g->normals[v * 3 + 2])));
            }
        }
        QVERIFY(found);
    }
    // Locked normals stand as stored whatever the edges say.
    m.cornerNormals.assign(m.cornerCount() * 3, UnlockedCornerNormal);
    m.cornerNormals[0] = 1.0f;
    m.cornerNormals[1] = 0.0f;
    m.cornerNormals[2] = 0.0f;
    const std::shared_ptr<Geometry> locked = trianglesOf(m);
    QVERIFY(!locked->normals.empty());
    const uint32_t first = locked->triangles[0];
    QCOMPARE(locked->normals[first * 3], 1.0f);
}

void tst_Geometry::tweakMovesNumberedVertices()
{
    SceneNode node;
    node.type = "polyTweak";
    node.attributes["tk[2]"].numbers = {0, 0, 5, 0, 0, 7}; // vertices 2 and 3
    node.attributes["tk[5]"].numbers = {1, 1, 1};
    node.attributes["tk[100]"].numbers = {9, 9, 9}; // no such vertex
    const ShapeValue out = apply("polyTweak", node, {strip(2)});
    QVERIFY(out.mesh);
    QCOMPARE(out.mesh->point(2).z, 5.0);
    QCOMPARE(out.mesh->point(3).z, 7.0);
    QCOMPARE(out.mesh->point(5).x, 3.0);
    QCOMPARE(out.mesh->point(4).z, 0.0);
}

void tst_Geometry::uniteJoinsInOrder()
{
    SceneNode node;
    node.type = "polyUnite";
    PolyMesh a = strip(1), b = strip(2);
    a.uvSets.push_back({"map1", {0, 0, 1, 0, 1, 1, 0, 1}, {0, 1, 2, 3}});
    const ShapeValue out = apply("polyUnite", node, {a, b}, {Mat4(), Mat4::translation({10, 0, 0})});
    QVERIFY(out.mesh);
    const PolyMesh &m = *out.mesh;
    QVERIFY(m.isConsistent());
    QCOMPARE(m.vertexCount(), size_t(4 + 6));
    QCOMPARE(m.faceCount(), size_t(3));
    QCOMPARE(m.edgeCount(), size_t(4 + 7));
    QCOMPARE(m.point(4).x, 10.0); // the second input's first vertex, moved
    QCOMPARE(m.faceVertices[4], 4u);
    QCOMPARE(m.uvSets.size(), size_t(1));
    QCOMPARE(m.uvSets[0].cornerUVs[3], 3);
    QCOMPARE(m.uvSets[0].cornerUVs[4], -1); // the second input had no UVs
}

void tst_Geometry::normalDirections_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("ics");
    QTest::addColumn<QString>("expected"); // z sign of each face's normal
    QTest::newRow("reverse one") << 0 << "f[1]" << "+ - + +";
    QTest::newRow("reverse all") << 0 << "f[*]" << "- - - -";
    QTest::newRow("conform to the most") << 2 << "f[*]" << "+ + + +";
}

void tst_Geometry::normalDirections()
{
    QFETCH(int, mode);
    QFETCH(QString, ics);
    PolyMesh m = strip(4);
    if (mode == 2)
        reverseFace(&m, 2); // one face against three
    SceneNode node;
    node.type = "polyNormal";
    node.attributes["nm"].numbers = {double(mode)};
    setText(node, "ics", ics.toStdString());
    const ShapeValue out = apply("polyNormal", node, {m});
    QVERIFY(out.mesh);
    QVERIFY(out.mesh->isConsistent());
    QStringList signs;
    for (size_t f = 0; f < out.mesh->faceCount(); ++f)
        signs << (out.mesh->faceNormal(f).z > 0 ? "+" : "-");
    QTEST(signs.join(QLatin1Char(' ')), "expected");
}

void tst_Geometry::historyWarnings_data()
{
    QTest::addColumn<QByteArray>("chain"); // nodes between polyCube1 and the shape
    QTest::addColumn<QString>("warning");
    QTest::addColumn<bool>("drawn");
    QTest::newRow("known steps say nothing")
        << QByteArray("createNode polyTweak -n \"t\";\nconnectAttr \"polyCube1.out\" \"t.ip\";\n"
                      "connectAttr \"t.out\" \"boxShape.i\";\n")
        << QString() << true;
    QTest::newRow("an unknown step is named")
        << QByteArray("createNode polyFancy -n \"x\";\nconnectAttr \"polyCube1.out\" \"x.ip\";\n"
                      "connectAttr \"x.out\" \"boxShape.i\";\n")
        << "history not evaluated: polyFancy on boxShape, drawn as its input" << true;
    QTest::newRow("a deformer is drawn at rest")
        << QByteArray("createNode skinCluster -n \"k\";\nconnectAttr \"polyCube1.out\" \"k.ip[0].ig\";\n"
                      "connectAttr \"k.og[0]\" \"boxShape.i\";\n")
        << "history not evaluated: skinCluster on boxShape, drawn at rest as its input" << true;
    QTest::newRow("a step without input draws nothing and says so")
        << QByteArray("createNode polyTweak -n \"t\";\nconnectAttr \"t.out\" \"boxShape.i\";\n")
        << "history not evaluated: polyTweak on boxShape (no input mesh)" << false;
    QTest::newRow("a cycle ends")
        << QByteArray("createNode polyTweak -n \"a\";\ncreateNode polyTweak -n \"b\";\n"
                      "connectAttr \"a.out\" \"b.ip\";\nconnectAttr \"b.out\" \"a.ip\";\n"
                      "connectAttr \"b.out\" \"boxShape.i\";\n")
        << "has no geometry that can be drawn" << false;
}

void tst_Geometry::historyWarnings()
{
    QFETCH(QByteArray, chain);
    QFETCH(QString, warning);
    QFETCH(bool, drawn);
    const EvaluatedScene out
        = evaluate(Header + "createNode transform -n \"box\";\ncreateNode mesh -n \"boxShape\" -p \"box\";\n"
                   "createNode polyCube -n \"polyCube1\";\n" + chain);
    QStringList warnings;
    for (const std::string &w : out.warnings)
        warnings << QString::fromStdString(w);
    if (warning.isEmpty())
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    else
        QVERIFY2(warnings.join(QLatin1Char('\n')).contains(warning), qPrintable(warnings.join(QLatin1Char('\n'))));
    QCOMPARE(!out.items.empty(), drawn);
}

QTEST_GUILESS_MAIN(tst_Geometry)
#include "tst_geometry.moc"
