// Steps that cut faces along new edges, run through the operation table on
// meshes the test builds, and drawn by the mayapreview program. The cube
// rows hold what Maya's own exports of split cubes show: its vertex order
// and its faces' corners.

#include "common/testsupport.h"
#include "mayapreview/ascii/mayaasciiparser.h"
#include "mayapreview/geometry/operation.h"
#include "mayapreview/geometry/polymesh.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <unordered_map>

using namespace MayaPreview;

namespace
{

// Maya's polyCube numbering: vertices, edges and faces.
const std::vector<Vec3> CubePoints = {{-0.5, -0.5, 0.5}, {0.5, -0.5, 0.5},  {-0.5, 0.5, 0.5},  {0.5, 0.5, 0.5},
                                      {-0.5, 0.5, -0.5}, {0.5, 0.5, -0.5},  {-0.5, -0.5, -0.5}, {0.5, -0.5, -0.5}};
// Pairs of vertices in one flat list, so edge e is at 2e and 2e + 1: edge 5 is (1 3). Edges 0-3
// run along x, 4, 5, 8 and 9 along y, and 6, 7, 10 and 11 along z. The component lists in the rows
// below pick their rings by these numbers.
const std::vector<uint32_t> CubeEdges = {0, 1, 2, 3, 4, 5, 6, 7, 0, 2, 1, 3, 2, 4, 3, 5, 4, 6, 5, 7, 6, 0, 7, 1};
// Front, top, back, bottom, right (x 0.5) and left, each counter-clockwise seen from outside. The
// first corner matters too, as the rows compare faces from their first corner.
const std::vector<std::vector<uint32_t>> CubeFaces = {{0, 1, 3, 2}, {2, 3, 5, 4}, {4, 5, 7, 6},
                                                      {6, 7, 1, 0}, {1, 7, 5, 3}, {6, 0, 2, 4}};

// A strip of three unit quads along x: vertices 0-3 at y 0, 4-7 at y 1;
// edges numbered as the faces first use them: e1 (1 5), e3 (4 0), e5 (2 6)
// and e8 (3 7) run across it.
const std::vector<Vec3> StripPoints = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0},
                                       {0, 1, 0}, {1, 1, 0}, {2, 1, 0}, {3, 1, 0}};
// The walk round the first face meets e3 from 4 to 0, top to bottom, while e1, e5 and e8 are
// stored bottom to top. The strip rows use this to tell a place measured along the ring from one
// measured along each edge's own direction.
const std::vector<std::vector<uint32_t>> StripFaces = {{0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}};

// A mesh with the given edges in that order (edges the faces use but the
// list lacks are appended), and a UV per vertex at its x and y.
PolyMesh meshOf(const std::vector<Vec3> &points, std::vector<uint32_t> edges,
                const std::vector<std::vector<uint32_t>> &faces)
{
    // Numbering comes from the order of the input alone: vertices as listed, then the given edges,
    // then edges in the order the faces first use them. The rows' expected numbers depend on all
    // three.
    PolyMesh m;
    std::unordered_map<uint64_t, uint32_t> edgeOf;
    // Makes one key for both directions of an edge by putting the smaller vertex in the high half:
    // (4, 0) and (0, 4) both give 4. Without this the second face on an edge, which usually walks
    // it the other way, would add a duplicate.
    auto key = [](uint32_t a, uint32_t b) { return a < b ? uint64_t(a) << 32 | b : uint64_t(b) << 32 | a; };
    for (size_t e = 0; e * 2 < edges.size(); ++e)
        edgeOf.emplace(key(edges[e * 2], edges[e * 2 + 1]), uint32_t(e));
    UVSet uvs;
    uvs.name = "map1";
    for (const Vec3 &p : points) {
        m.addPoint(p);
        uvs.uvs.push_back(float(p.x));
        uvs.uvs.push_back(float(p.y));
    }
    for (const std::vector<uint32_t> &face : faces) {
        for (size_t k = 0; k < face.size(); ++k) {
            const uint32_t a = face[k], b = face[(k + 1) % face.size()];
            auto found = edgeOf.find(key(a, b));
            if (found == edgeOf.end()) {
                // The number has to be taken before the two pushes below: with 6 values in the
                // list the new edge is number 3. It is stored in the direction of the face that
                // uses it first.
                found = edgeOf.emplace(key(a, b), uint32_t(edges.size() / 2)).first;
                edges.push_back(a);
                edges.push_back(b);
            }
            m.faceVertices.push_back(a);
            m.faceEdges.push_back(found->second);
            // Each vertex pushed exactly one UV above, so the vertex number is also its UV number.
            uvs.cornerUVs.push_back(int32_t(a));
        }
        // Closes the face: the count of corners so far is the end of this face and the start of
        // the next.
        m.faceStarts.push_back(uint32_t(m.faceVertices.size()));
    }
    // Copied after the loop over the faces, because that loop appends to the list. The softness on
    // the next line is sized from it, so it has to come later still.
    m.edges = edges;
    // Every edge starts out soft, which lets newEdgesSoftness tell the edges a step makes from the
    // pieces of old ones.
    m.edgeSoft.assign(m.edgeCount(), 1);
    m.uvSets.push_back(uvs);
    return m;
}

PolyMesh cube()
{
    return meshOf(CubePoints, CubeEdges, CubeFaces);
}

// The cube with Maya's UV layout for it: a cross of squares an eighth of
// a unit wide.
PolyMesh cubeWithMayaUVs()
{
    // Only the values and the corners' numbers are replaced; points, edges and faces stay those of
    // cube(). There are 14 UVs for 8 vertices, since a vertex on a seam of the layout has more
    // than one: vertex 0 uses UV 0 on the front and left faces but UV 8 on the bottom one.
    PolyMesh m = cube();
    UVSet &set = m.uvSets.front();
    set.uvs = {0.375f, 0.0f, 0.625f, 0.0f, 0.375f, 0.25f, 0.625f, 0.25f, 0.375f, 0.5f, 0.625f, 0.5f, 0.375f, 0.75f,
               0.625f, 0.75f, 0.375f, 1.0f, 0.625f, 1.0f, 0.875f, 0.0f, 0.875f, 0.25f, 0.125f, 0.0f, 0.125f, 0.25f};
    set.cornerUVs = {0, 1, 3, 2, 2, 3, 5, 4, 4, 5, 7, 6, 6, 7, 9, 8, 1, 10, 11, 3, 12, 0, 2, 13};
    return m;
}

PolyMesh strip()
{
    // With an empty edge list every edge is appended by meshOf, which gives the ten edges numbered
    // by first use.
    return meshOf(StripPoints, {}, StripFaces);
}

// The strip with its edges across 1, 2, 4 and 1 long: the top of e1 at y 2,
// of e5 at y 4.
PolyMesh unevenStrip()
{
    // Only the heights of vertices 5 and 6 change, so numbers, edges and faces are the same as the
    // plain strip's and the two can be compared row by row.
    std::vector<Vec3> points = StripPoints;
    points[5].y = 2;
    points[6].y = 4;
    return meshOf(points, {}, StripFaces);
}

// One step: a node type and its attributes as a reader keys them.
struct Step {
    // The key findOperation looks up, and the type nodeOf gives the node.
    QString type;
    QList<QPair<QString, QString>> values; // short name, numbers or a component list
};

using Steps = QList<Step>;

// The component list goes first and the other settings follow it, so a row names only what differs
// from a bare step.
Step splitRing(const QString &edges, const QList<QPair<QString, QString>> &more = {})
{
    Step s{QStringLiteral("polySplitRing"), {{QStringLiteral("ics"), edges}}};
    s.values += more;
    return s;
}

// A path of points on edges: (edge, place along it from its first vertex).
Step splitPath(const QList<QPair<int, double>> &points)
{
    // The two lists run in parallel, one entry per point. An edge is written as its number less
    // 2147483648, so edge 5 becomes -2147483643; the subtraction is done in 64 bits because the
    // constant does not fit an int.
    QStringList places, descriptions;
    for (const auto &p : points) {
        places.append(QString::number(p.second));
        descriptions.append(QString::number(qint64(p.first) - 2147483648LL));
    }
    return Step{QStringLiteral("polySplit"),
                {{QStringLiteral("e[0]"), places.join(QLatin1Char(' '))},
                 {QStringLiteral("d[0]"), descriptions.join(QLatin1Char(' '))}}};
}

// Maya's Insert Edge Loop tool in its "multiple loops" mode, as the scenes store it.
Step multiRing(const QString &edges, int root, const QString &direction = QStringLiteral("1"))
{
    // The weight 0.3 is there to have no effect: with "stp" 2 and one division the rows expect the
    // loop half way along each edge, at y 0 on the cube, not at 0.3.
    return splitRing(edges, {{"re", QString::number(root)}, {"stp", "2"}, {"div", "1"}, {"wt", "0.3"},
                             {"dr", direction}, {"sma", "30"}, {"fq", "1"}});
}

// Turns the strings of a step into the node an operation reads. A value is a list of numbers only
// if each of its words parses as one: "0.25 0 0" gives three numbers, "e[4:5] e[8:9]" stays text.
SceneNode nodeOf(const Step &step)
{
    SceneNode node;
    node.type = step.type.toStdString();
    for (const auto &value : step.values) {
        AttributeValue v;
        for (const QString &word : value.second.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            bool number = false;
            const double x = word.toDouble(&number);
            if (!number) {
                // One word that is no number makes the whole value text, so numbers already read
                // from earlier words are dropped and the full string is kept, not just the rest of
                // it. An empty string never gets here and leaves an attribute with neither numbers
                // nor text.
                v.numbers.clear();
                v.isText = true;
                v.text = value.second.toStdString();
                break;
            }
            v.numbers.push_back(x);
        }
        node.attributes.emplace(value.first.toStdString(), v);
    }
    return node;
}

// Runs the steps one after the other; an empty pointer and the reason
// where one fails.
std::shared_ptr<const PolyMesh> runSteps(const PolyMesh &start, const Steps &steps, QString *why)
{
    // A copy, so the caller's mesh stays as it was and can be compared with the result. From here
    // each step's output is the next one's input, and nothing else is carried over.
    std::shared_ptr<const PolyMesh> mesh = std::make_shared<PolyMesh>(start);
    for (const Step &step : steps) {
        const Operation *op = findOperation(step.type.toStdString());
        if (!op) {
            *why = step.type + QLatin1String(" is not in the table");
            return nullptr;
        }
        const SceneNode node = nodeOf(step);
        OperationInput in(node);
        // The steps built here give angles in degrees, as in the "ro" of a cut.
        in.angleScale = Pi / 180.0;
        in.inputs.push_back(ShapeValue{mesh, nullptr, nullptr});
        // Asked for before apply runs, so the bound is worked out from the input and the settings
        // alone and can be checked against what the step then makes.
        const uint64_t bound = op->size(in);
        ShapeValue out;
        std::string reason;
        if (!op->apply(in, &out, &reason)) {
            *why = QString::fromStdString(reason);
            return nullptr;
        }
        // Checked after every step rather than at the end, so the reason names the step that broke
        // the mesh and no later step runs on a broken one. The word "inconsistent" here and
        // "outgrew" below are searched for by anyComponents; if they are reworded, that test stops
        // noticing these failures.
        if (!out.mesh || !out.mesh->isConsistent()) {
            *why = step.type + QLatin1String(" gave an inconsistent mesh");
            return nullptr;
        }
        if (out.mesh->bytes() > bound) {
            *why = step.type + QStringLiteral(" outgrew its size bound: %1 > %2").arg(out.mesh->bytes()).arg(bound);
            return nullptr;
        }
        mesh = out.mesh;
    }
    return mesh;
}

using Points = QList<QPair<int, Vec3>>;        // vertex, position
using Faces = QList<QPair<int, QList<int>>>;   // face, its vertices from its first corner
using EdgeEnds = QList<QPair<int, QList<int>>>; // edge, its two vertices in any order

// Lists the corners in stored order from the face's first one, the form in which the rows give
// their faces.
QList<int> faceVerticesOf(const PolyMesh &m, size_t f)
{
    QList<int> out;
    for (uint32_t k = m.faceBegin(f); k < m.faceEnd(f); ++k)
        out.append(int(m.faceVertices[k]));
    return out;
}

// Tells whether two faces are the same loop of vertices in the same direction, whatever corner
// each starts at. The first list is taken by value because it is turned one place at a time: 3 5
// 13 12 matches 12 3 5 13 after three turns. A reversed face does not match, nor do lists of
// different lengths, and two empty lists give false because the loop never runs.
bool sameRound(QList<int> a, const QList<int> &b)
{
    for (int i = 0; i < a.size(); ++i) {
        if (a == b)
            return true;
        a.append(a.takeFirst());
    }
    return false;
}

QString text(const Vec3 &p)
{
    return QStringLiteral("(%1 %2 %3)").arg(p.x).arg(p.y).arg(p.z);
}

// Lists are compared as text so that a failing QCOMPARE prints both in full, such as "0 1 8 9".
QString text(const QList<int> &l)
{
    QStringList parts;
    for (int v : l)
        parts.append(QString::number(v));
    return parts.join(QLatin1Char(' '));
}

// A scene whose cube, stored as a mesh with Maya's cube numbering, goes
// through the given steps and is seen from the front by a camera at z 20.
QByteArray tweakedCubeScene(const QByteArray &steps, const QByteArray &lastStep)
{
    // The mesh "pc" is an intermediate object that only feeds the history, and "cShape" is empty
    // until the last step is connected to it. So the given steps have to start from "pc.o", and
    // nothing of the cube shows unless the chain is evaluated. The scale of 4 makes the cube reach
    // from -2 to 2 and multiplies tweaks by 4 as well.
    return QByteArray("//Maya ASCII 2018 scene\nrequires maya \"2018\";\ncurrentUnit -l centimeter -a degree;\n"
                      "createNode transform -n \"cam\";\n\tsetAttr \".t\" -type \"double3\" 0 0 20 ;\n"
                      "createNode camera -n \"camShape\" -p \"cam\";\n\tsetAttr \".fl\" 35;\n"
                      "createNode transform -n \"c\";\n\tsetAttr \".s\" -type \"double3\" 4 4 4 ;\n"
                      "createNode mesh -n \"cShape\" -p \"c\";\n"
                      "createNode mesh -n \"pc\" -p \"c\";\n\tsetAttr \".io\" yes;\n"
                      "\tsetAttr -s 8 \".vt[0:7]\" -0.5 -0.5 0.5 0.5 -0.5 0.5 -0.5 0.5 0.5 0.5 0.5 0.5 -0.5 0.5 -0.5 "
                      "0.5 0.5 -0.5 -0.5 -0.5 -0.5 0.5 -0.5 -0.5;\n"
                      "\tsetAttr -s 12 \".ed[0:11]\" 0 1 0 2 3 0 4 5 0 6 7 0 0 2 0 1 3 0 2 4 0 3 5 0 4 6 0 5 7 0 "
                      "6 0 0 7 1 0;\n"
                      "\tsetAttr -s 6 -ch 24 \".fc[0:5]\" -type \"polyFaces\" f 4 0 5 -2 -5 f 4 1 7 -3 -7 "
                      "f 4 2 9 -4 -9 f 4 3 11 -1 -11 f 4 -12 -10 -8 -6 f 4 10 4 6 8;\n"
                      "createNode lambert -n \"m\";\n\tsetAttr \".c\" -type \"float3\" 0.9 0.3 0.1 ;\n"
                      "createNode shadingEngine -n \"sg\";\nconnectAttr \"m.oc\" \"sg.ss\";\n"
                      "connectAttr \"cShape.iog\" \"sg.dsm\" -na;\n")
        + steps + "connectAttr \"" + lastStep + ".out\" \"cShape.i\";\n"
        + "select -ne :defaultResolution;\n\tsetAttr \".w\" 200;\n\tsetAttr \".h\" 200;\n";
}

// Counts the pixels with any alpha at all. QRect's bottom() and right() are the last row and
// column inside the area, hence the <= in both loops.
int coveredIn(const QImage &image, const QRect &area)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            n += qAlpha(image.pixel(x, y)) > 0;
    }
    return n;
}

// Rotation about one axis, in radians.
Vec3 rotated(const Vec3 &p, int axis, double a)
{
    // Counter-clockwise when looking against the axis: about z, a quarter turn takes (1 0 0) to (0
    // 1 0). Any axis other than 0 or 1 is taken as z.
    const double c = std::cos(a), s = std::sin(a);
    if (axis == 0)
        return {p.x, c * p.y - s * p.z, s * p.y + c * p.z};
    if (axis == 1)
        return {c * p.x + s * p.z, p.y, -s * p.x + c * p.z};
    return {c * p.x - s * p.y, s * p.x + c * p.y, p.z};
}

// A point of a shape under a transform without pivots, rotated x, y, z in turn.
Vec3 placed(const SceneNode &transform, double angleScale, const Vec3 &p)
{
    // An attribute that is absent or has fewer than three numbers falls back to one value for all
    // of x, y and z, which is why the scale needs 1 where the others take 0.
    auto three = [&transform](const char *key, double fallback) {
        const AttributeValue *v = transform.attribute(key);
        if (!v || v->numbers.size() < 3)
            return Vec3{fallback, fallback, fallback};
        return Vec3{v->numbers[0], v->numbers[1], v->numbers[2]};
    };
    const Vec3 t = three("t", 0.0), r = three("r", 0.0), s = three("s", 1.0);
    Vec3 q{p.x * s.x, p.y * s.y, p.z * s.z};
    // Scale comes first, then the turns about x, y and z in that order, and the move last.
    // Swapping any two would put rotated or unevenly scaled shapes elsewhere.
    q = rotated(rotated(rotated(q, 0, r.x * angleScale), 1, r.y * angleScale), 2, r.z * angleScale);
    return q + t;
}

// One group of an OBJ file: its vertices (those its faces use, in order)
// and its faces, numbered from its first vertex.
struct ObjGroup {
    std::vector<Vec3> points;
    QList<QList<int>> faces;
    // Runs in step with the faces: entry f, corner k is the UV of faces[f][k]. It stays empty, as
    // do the UVs, where the group has none.
    QList<QList<int>> faceUVs; // per corner, numbered from the group's first UV
    std::vector<std::pair<double, double>> uvs;
};

// Collects the points of the whole file and the faces of one group, then cuts out the part the
// group uses and renumbers it from 0. A file that does not open, a group without faces or a vertex
// number past the file's points gives an empty result, which the caller catches by comparing
// counts.
ObjGroup readObjGroup(const QString &path, const QByteArray &group)
{
    QFile file(path);
    ObjGroup out;
    if (!file.open(QIODevice::ReadOnly))
        return out;
    std::vector<Vec3> all;
    std::vector<std::pair<double, double>> allUVs;
    QList<QList<int>> faces, faceUVs;
    bool inGroup = false;
    // The range of vertex and UV numbers the group's faces use, kept as zero-based numbers of the
    // whole file. The limits start the wrong way round so that the first corner sets both.
    int low = INT_MAX, high = -1, lowUV = INT_MAX, highUV = -1;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> w = line.simplified().split(' ');
        // Points and UVs are kept for every group, because face numbers in an OBJ file count
        // through the whole file and not from the start of a group.
        if (w.size() >= 4 && w[0] == "v")
            all.push_back({w[1].toDouble(), w[2].toDouble(), w[3].toDouble()});
        else if (w.size() >= 3 && w[0] == "vt")
            allUVs.emplace_back(w[1].toDouble(), w[2].toDouble());
        else if (w.size() >= 2 && w[0] == "g")
            inGroup = w[1] == group;
        else if (inGroup && w.size() >= 4 && w[0] == "f") {
            QList<int> face, uvs;
            for (int i = 1; i < w.size(); ++i) {
                // A corner is written vertex/UV/normal and counts from 1, so "9/12/3" gives vertex
                // 8 and UV 11. A corner without a UV gives -1, whether the field is missing or
                // empty, and that single -1 pulls lowUV below 0 and drops the group's UVs further
                // down.
                const QList<QByteArray> parts = w[i].split('/');
                const int v = parts.front().toInt() - 1;
                const int uv = parts.size() > 1 ? parts[1].toInt() - 1 : -1;
                face.append(v);
                uvs.append(uv);
                low = std::min(low, v);
                high = std::max(high, v);
                lowUV = std::min(lowUV, uv);
                highUV = std::max(highUV, uv);
            }
            faces.append(face);
            faceUVs.append(uvs);
        }
    }
    // Without a face in the group high is still -1. The test has to come before the copy below,
    // which uses low and high as positions.
    if (high < 0 || size_t(high) >= all.size())
        return out;
    // Takes the whole range from low to high, so a group whose faces use vertices 8 to 19 gives 12
    // points and vertex 8 becomes 0. The vertices of a group have to lie together in the file for
    // this to be its own points.
    out.points.assign(all.begin() + low, all.begin() + high + 1);
    for (QList<int> &face : faces) {
        for (int &v : face)
            v -= low;
    }
    out.faces = faces;
    if (lowUV >= 0 && size_t(highUV) < allUVs.size()) {
        out.uvs.assign(allUVs.begin() + lowUV, allUVs.begin() + highUV + 1);
        for (QList<int> &face : faceUVs) {
            for (int &uv : face)
                uv -= lowUV;
        }
        out.faceUVs = faceUVs;
    }
    return out;
}

} // namespace

// Needed for these types to be columns of test data. The macro specialises a template, so it
// stands outside the unnamed namespace and after the types. EdgeEnds has no line of its own
// because it is the same type as Faces, and a second declaration would be a redefinition.
Q_DECLARE_METATYPE(PolyMesh)
Q_DECLARE_METATYPE(Step)
Q_DECLARE_METATYPE(Steps)
Q_DECLARE_METATYPE(Points)
Q_DECLARE_METATYPE(Faces)

class tst_Split : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test finds the slots by name: this one runs first, and each slot ending in _data runs
    // before the test it is named after and fills its rows.
    void initTestCase();
    void numbering_data();
    void numbering();
    void newEdgesSoftness_data();
    void newEdgesSoftness();
    void bounded_data();
    void bounded();
    void anyComponents_data();
    void anyComponents();
    void drawn_data();
    void drawn();
    void asMayaExported_data();
    void asMayaExported();
};

// With QMAYA_BIN_DIR unset this gives "/mayapreview", which initTestCase then reports as not
// built.
QString program()
{
    return qEnvironmentVariable("QMAYA_BIN_DIR") + QLatin1String("/mayapreview");
}

void tst_Split::initTestCase()
{
    // A failure here makes Qt Test skip all the tests, including those that only call the
    // operations, so a missing program cannot pass unnoticed.
    QVERIFY2(QFileInfo(program()).isExecutable(), qPrintable(program() + QLatin1String(" is not built")));
}

void tst_Split::numbering_data()
{
    // The column names have to match the names fetched in numbering(), where QFETCH looks them up
    // as text. Points, faces and edges are listed by number and need not be complete; the three
    // counts catch what a row leaves out.
    QTest::addColumn<PolyMesh>("start");
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<int>("vertices");
    QTest::addColumn<int>("edges");
    QTest::addColumn<int>("faces");
    QTest::addColumn<Points>("points");
    QTest::addColumn<Faces>("exactFaces");
    QTest::addColumn<Faces>("facesAnyStart");
    QTest::addColumn<EdgeEnds>("edgeEnds");

    // These are the four upright edges of the cube, and edge 5 is the root, where the numbering of
    // the new parts starts.
    const Step aroundY = multiRing(QStringLiteral("e[4:5] e[8:9]"), 5);
    // The walk leaves edge 5 through face 0 to edge 4, then goes through faces 5 and 2 to edges 8
    // and 9, and through face 4 back. So the new vertices 8 to 11 lie on edges 5, 4, 8 and 9, and
    // the new faces 6 to 9 come from faces 0, 5, 2 and 4. Each old face keeps its lower half.
    const Faces aroundYFaces = {{0, {0, 1, 8, 9}}, {2, {10, 11, 7, 6}}, {4, {1, 7, 11, 8}}, {5, {6, 0, 9, 10}},
                                {6, {9, 8, 3, 2}}, {7, {10, 9, 2, 4}},  {8, {4, 5, 11, 10}}, {9, {8, 11, 5, 3}}};
    // Four edges are cut in two and four faces are crossed: 8 + 4 vertices, 12 + 4 + 4 edges and 6
    // + 4 faces. Edge 5 keeps the piece at its first vertex, (1 8), and the other piece becomes
    // 12. After that a cut edge's piece and the edge across the next face take turns, and 19
    // closes the loop.
    QTest::newRow("cube, one loop round y")
        << cube() << Steps{aroundY} << 12 << 20 << 10
        << Points{{8, {0.5, 0, 0.5}}, {9, {-0.5, 0, 0.5}}, {10, {-0.5, 0, -0.5}}, {11, {0.5, 0, -0.5}}}
        << aroundYFaces << Faces{}
        << EdgeEnds{{5, {1, 8}}, {4, {0, 9}}, {12, {8, 3}}, {13, {9, 2}}, {14, {8, 9}}, {15, {10, 6}},
                    {16, {9, 10}}, {17, {11, 7}}, {18, {10, 11}}, {19, {11, 8}}};
    // No root is given and only one edge listed, yet vertices and faces have to come out exactly
    // as for the full ring.
    QTest::newRow("cube, one edge stands for its ring")
        << cube() << Steps{splitRing(QStringLiteral("e[5]"), {{"stp", "2"}, {"div", "1"}})} << 12 << 20 << 10
        << Points{{8, {0.5, 0, 0.5}}, {11, {0.5, 0, -0.5}}} << aroundYFaces << Faces{} << EdgeEnds{{14, {8, 9}}};
    QTest::newRow("cube, the direction changes no numbers")
        << cube() << Steps{multiRing(QStringLiteral("e[4:5] e[8:9]"), 5, QStringLiteral("0"))} << 12 << 20 << 10
        << Points{{9, {-0.5, 0, 0.5}}} << aroundYFaces << Faces{} << EdgeEnds{{18, {10, 11}}};
    // Edges 14 and 18, made by the first loop on the front and the back, lie along x and so belong
    // to the ring of edges 0-3. Six edges and six faces are cut: 12 + 6 vertices, 20 + 12 edges,
    // 10 + 6 faces. Face 10 is compared without regard to its first corner.
    QTest::newRow("cube, a second loop across the first's edges")
        << cube() << Steps{aroundY, multiRing(QStringLiteral("e[0:3] e[14] e[18]"), 1, QStringLiteral("0"))} << 18
        << 32 << 16
        << Points{{12, {0, 0.5, 0.5}}, {13, {0, 0.5, -0.5}}, {14, {0, 0, -0.5}}, {15, {0, -0.5, -0.5}},
                  {16, {0, -0.5, 0.5}}, {17, {0, 0, 0.5}}}
        << Faces{{0, {0, 16, 17, 9}},   {1, {2, 12, 13, 4}},  {2, {10, 14, 15, 6}}, {3, {6, 15, 16, 0}},
                 {4, {1, 7, 11, 8}},    {5, {6, 0, 9, 10}},   {6, {9, 17, 12, 2}},  {7, {10, 9, 2, 4}},
                 {8, {4, 13, 14, 10}},  {9, {8, 11, 5, 3}},   {11, {14, 13, 5, 11}}, {12, {15, 14, 11, 7}},
                 {13, {16, 15, 7, 1}},  {14, {17, 16, 1, 8}}, {15, {12, 17, 8, 3}}}
        << Faces{{10, {12, 3, 5, 13}}} << EdgeEnds{};
    // After the first loop edges 4 and 5 are the lower pieces of two uprights, and 15 and 17 are
    // the lower pieces of the other two. Half way along a piece from y -0.5 to 0 is -0.25, and the
    // upper faces 6 to 9 keep their corners.
    QTest::newRow("cube, a second loop beside the first")
        << cube() << Steps{multiRing(QStringLiteral("e[4:5] e[8:9]"), 5), multiRing(QStringLiteral("e[4:5] e[15] e[17]"), 5)}
        << 16 << 28 << 14
        << Points{{12, {0.5, -0.25, 0.5}}, {13, {-0.5, -0.25, 0.5}}, {14, {-0.5, -0.25, -0.5}},
                  {15, {0.5, -0.25, -0.5}}}
        << Faces{{0, {0, 1, 12, 13}},   {1, {2, 3, 5, 4}},    {2, {14, 15, 7, 6}},  {3, {6, 7, 1, 0}},
                 {4, {1, 7, 15, 12}},   {5, {6, 0, 13, 14}},  {6, {9, 8, 3, 2}},    {7, {10, 9, 2, 4}},
                 {8, {4, 5, 11, 10}},   {9, {8, 11, 5, 3}},   {10, {13, 12, 8, 9}}, {11, {14, 13, 9, 10}},
                 {12, {10, 11, 15, 14}}, {13, {12, 15, 11, 8}}}
        << Faces{} << EdgeEnds{};
    // Edges 16 and 19 are the first loop's edges across the left and right faces, so this ring has
    // six edges again. The numbers start at the root, edge 11, with vertex 12 on the bottom right.
    QTest::newRow("cube, loops round y then round z")
        << cube()
        << Steps{multiRing(QStringLiteral("e[4:5] e[8:9]"), 5, QStringLiteral("0")),
                 multiRing(QStringLiteral("e[6:7] e[10:11] e[16] e[19]"), 11)}
        << 18 << 32 << 16
        << Points{{12, {0.5, -0.5, 0}}, {13, {-0.5, -0.5, 0}}, {14, {-0.5, 0, 0}}, {15, {-0.5, 0.5, 0}},
                  {16, {0.5, 0.5, 0}}, {17, {0.5, 0, 0}}}
        << Faces{{0, {0, 1, 8, 9}},     {1, {15, 16, 5, 4}},  {2, {10, 11, 7, 6}},  {3, {6, 7, 12, 13}},
                 {4, {17, 12, 7, 11}},  {5, {6, 13, 14, 10}}, {6, {9, 8, 3, 2}},    {7, {10, 14, 15, 4}},
                 {8, {4, 5, 11, 10}},   {10, {13, 12, 1, 0}}, {11, {14, 13, 0, 9}}, {12, {15, 14, 9, 2}},
                 {13, {2, 3, 16, 15}},  {14, {8, 17, 16, 3}}, {15, {1, 12, 17, 8}}}
        << Faces{{9, {17, 11, 5, 16}}} << EdgeEnds{};

    // Edges 0 and 1 both run from left to right, so 0.25 along each is x -0.25. Only the front is
    // split, but the bottom and top share the cut edges and have to take the new vertices as a
    // fifth corner, or the mesh would come apart there.
    QTest::newRow("cube, a path across one face")
        << cube() << Steps{splitPath({{0, 0.25}, {1, 0.25}})} << 10 << 15 << 7
        << Points{{8, {-0.25, -0.5, 0.5}}, {9, {-0.25, 0.5, 0.5}}}
        << Faces{{0, {0, 8, 9, 2}}, {6, {9, 8, 1, 3}}, {3, {6, 7, 1, 8, 0}}, {1, {2, 9, 3, 5, 4}}} << Faces{}
        << EdgeEnds{{0, {0, 8}}, {12, {8, 1}}, {1, {2, 9}}, {13, {9, 3}}, {14, {8, 9}}};
    QTest::newRow("cube, a path across two faces")
        << cube() << Steps{splitPath({{0, 0.5}, {1, 0.5}, {2, 0.5}})} << 11 << 17 << 8
        << Points{{8, {0, -0.5, 0.5}}, {9, {0, 0.5, 0.5}}, {10, {0, 0.5, -0.5}}}
        << Faces{{0, {0, 8, 9, 2}}, {1, {2, 9, 10, 4}}, {6, {9, 8, 1, 3}}, {7, {10, 9, 3, 5}}} << Faces{}
        << EdgeEnds{{14, {8, 9}}, {15, {10, 5}}, {16, {9, 10}}};
    // Place 0 on edge 0 is vertex 0 and place 1 on edge 1 is vertex 3. Points at an edge's end use
    // the corner already there, so the step adds one edge and one face and no vertex.
    QTest::newRow("cube, a path between two corners")
        << cube() << Steps{splitPath({{0, 0}, {1, 1}})} << 8 << 13 << 7 << Points{}
        << Faces{{0, {0, 3, 2}}, {6, {0, 1, 3}}} << Faces{} << EdgeEnds{{12, {0, 3}}};
    // The last point, place 1 on edge 9, is vertex 7. The path crosses the front, top and back,
    // making two vertices, two pieces of edges, three edges across and three faces.
    QTest::newRow("cube, a path from a corner over two faces")
        << cube() << Steps{splitPath({{0, 0}, {1, 0.5}, {2, 0.5}, {9, 1}})} << 10 << 17 << 9
        << Points{{8, {0, 0.5, 0.5}}, {9, {0, 0.5, -0.5}}}
        << Faces{{0, {0, 8, 2}}, {6, {0, 1, 3, 8}}, {1, {2, 8, 9, 4}}} << Faces{} << EdgeEnds{{13, {0, 8}}};
    // The first stretch runs from vertex 0 to vertex 1 along edge 0, which is already there and so
    // adds nothing. Only the stretch from vertex 1 to the middle of edge 1 splits a face.
    QTest::newRow("cube, a path along an edge and on")
        << cube() << Steps{splitPath({{0, 0}, {0, 1}, {1, 0.5}})} << 9 << 14 << 7 << Points{{8, {0, 0.5, 0.5}}}
        << Faces{} << Faces{} << EdgeEnds{{13, {1, 8}}};
    // The last point repeats the first and has to close the path on vertex 8: a fifth vertex there
    // would give 13.
    QTest::newRow("cube, a closed path numbers as the loop does")
        << cube() << Steps{splitPath({{5, 0.5}, {4, 0.5}, {8, 0.5}, {9, 0.5}, {5, 0.5}})} << 12 << 20 << 10
        << Points{{8, {0.5, 0, 0.5}}, {9, {-0.5, 0, 0.5}}, {10, {-0.5, 0, -0.5}}, {11, {0.5, 0, -0.5}}}
        << aroundYFaces << Faces{} << EdgeEnds{{14, {8, 9}}, {15, {10, 6}}, {19, {11, 8}}};

    auto splitEdge = [](const QString &edges) { return Step{QStringLiteral("polySplitEdge"), {{"ics", edges}}}; };
    // Edge 5 crosses the strip from border to border, so cutting it parts the faces on its two
    // sides and both end vertices are doubled. Face 1 keeps the old vertices and the old edge, and
    // face 2 gets the copies.
    QTest::newRow("strip come apart between two faces")
        << strip() << Steps{splitEdge("e[5]")} << 10 << 11 << 3 << Points{{8, {2, 0, 0}}, {9, {2, 1, 0}}}
        << Faces{{1, {1, 2, 6, 5}}, {2, {8, 3, 7, 9}}} << Faces{} << EdgeEnds{{5, {2, 6}}, {10, {8, 9}}};
    // Both ends of the edge still hang together through the faces round them, so no vertex is
    // doubled. The edge is, and edges 0 and 12 then have the same two ends.
    QTest::newRow("cube slit along one edge")
        << cube() << Steps{splitEdge("e[0]")} << 8 << 13 << 6 << Points{} << Faces{{3, {6, 7, 1, 0}}} << Faces{}
        << EdgeEnds{{0, {0, 1}}, {12, {0, 1}}};
    // Edges 0, 4 and 10 are all the edges at vertex 0, so its three faces part and two copies of
    // it are needed. The far ends 1, 2 and 6 each meet only one cut edge and stay whole.
    QTest::newRow("cube cut along the three edges of a corner")
        << cube() << Steps{splitEdge("e[0] e[4] e[10]")} << 10 << 15 << 6
        << Points{{8, {-0.5, -0.5, 0.5}}, {9, {-0.5, -0.5, 0.5}}}
        << Faces{{0, {0, 1, 3, 2}}, {3, {6, 7, 1, 8}}, {5, {6, 9, 2, 4}}} << Faces{} << EdgeEnds{};
    QTest::newRow("cube side cut off")
        << cube() << Steps{splitEdge("e[5] e[7] e[9] e[11]")} << 12 << 16 << 6
        << Points{{8, {0.5, -0.5, 0.5}}, {9, {0.5, 0.5, 0.5}}, {10, {0.5, 0.5, -0.5}}, {11, {0.5, -0.5, -0.5}}}
        << Faces{{4, {8, 11, 10, 9}}, {0, {0, 1, 3, 2}}} << Faces{}
        << EdgeEnds{{12, {8, 9}}, {13, {9, 10}}, {14, {10, 11}}, {15, {11, 8}}};
    // Each edge of the cube has exactly two faces, so with "op" 0 none is split and the counts
    // stay as they were, even though all edges are listed.
    QTest::newRow("a non-manifold pass leaves manifold edges")
        << cube() << Steps{Step{QStringLiteral("polySplitEdge"), {{"ics", "e[*]"}, {"op", "0"}}}} << 8 << 12 << 6
        << Points{} << Faces{} << Faces{} << EdgeEnds{};

    // The same corner as in the row with three edges cut, reached from the vertex: the edges that
    // meet there are doubled as well, which takes 12 edges to 15.
    QTest::newRow("cube corner split for each face")
        << cube() << Steps{Step{QStringLiteral("polySplitVert"), {{"ics", "vtx[0]"}}}} << 10 << 15 << 6
        << Points{{8, {-0.5, -0.5, 0.5}}, {9, {-0.5, -0.5, 0.5}}}
        << Faces{{0, {0, 1, 3, 2}}, {3, {6, 7, 1, 8}}, {5, {6, 9, 2, 4}}} << Faces{}
        << EdgeEnds{{0, {0, 1}}, {12, {8, 1}}, {13, {9, 2}}, {14, {6, 9}}};
    // Each of the four vertices is shared by two faces, so each gets one copy, and edges 1 and 5
    // are doubled. The three quads end up with four vertices of their own, 12 in all.
    QTest::newRow("strip, its middle vertices split")
        << strip() << Steps{Step{QStringLiteral("polySplitVert"), {{"ics", "vtx[1:2] vtx[5:6]"}}}} << 12 << 12 << 3
        << Points{{8, {1, 0, 0}}, {11, {2, 1, 0}}} << Faces{{0, {0, 1, 5, 4}}, {1, {8, 2, 6, 10}}, {2, {9, 3, 7, 11}}}
        << Faces{} << EdgeEnds{};
    auto connect = [](const QString &components) {
        return Step{QStringLiteral("polyConnectComponents"), {{"ics", components}}};
    };
    // A listed edge takes part with a point at its middle, so the result is that of a path from
    // 0.5 on edge 0 to 0.5 on edge 1.
    QTest::newRow("cube, two edges of a face connected")
        << cube() << Steps{connect("e[0:1]")} << 10 << 15 << 7
        << Points{{8, {0, -0.5, 0.5}}, {9, {0, 0.5, 0.5}}}
        << Faces{{0, {0, 8, 9, 2}}, {6, {9, 8, 1, 3}}, {3, {6, 7, 1, 8, 0}}} << Faces{} << EdgeEnds{{14, {8, 9}}};
    QTest::newRow("cube, two corners of a face connected")
        << cube() << Steps{connect("vtx[0] vtx[3]")} << 8 << 13 << 7 << Points{}
        << Faces{{0, {0, 3, 2}}, {6, {0, 1, 3}}} << Faces{} << EdgeEnds{{12, {0, 3}}};
    QTest::newRow("cube, a corner connected to the edge across")
        << cube() << Steps{connect("vtx[0] e[1]")} << 9 << 14 << 7 << Points{{8, {0, 0.5, 0.5}}}
        << Faces{{0, {0, 8, 2}}, {6, {0, 1, 3, 8}}, {1, {2, 8, 3, 5, 4}}} << Faces{} << EdgeEnds{{13, {0, 8}}};

    auto cut = [](const QList<QPair<QString, QString>> &values) { return Step{QStringLiteral("polyCut"), values}; };
    // Without settings the plane lies at z 0 and cuts all of the cube. It crosses the four edges
    // along z and the four faces round them, so the counts are those of a loop.
    QTest::newRow("cube cut by the plane z 0")
        << cube() << Steps{cut({})} << 12 << 20 << 10
        << Points{{8, {-0.5, 0.5, 0}}, {9, {0.5, 0.5, 0}}, {10, {-0.5, -0.5, 0}}, {11, {0.5, -0.5, 0}}} << Faces{}
        << Faces{} << EdgeEnds{};
    // Of the 12 vertices the cut leaves, the four at z -0.5 go, and those that remain close up:
    // the first cut vertex, 8 in the row above, is now 4. The side that was cut stays open, so
    // there are five faces and not six.
    QTest::newRow("cube cut, the back deleted")
        << cube() << Steps{cut({{"df", "1"}})} << 8 << 12 << 5
        << Points{{0, {-0.5, -0.5, 0.5}}, {4, {-0.5, 0.5, 0}}, {7, {0.5, -0.5, 0}}} << Faces{{0, {0, 1, 3, 2}}}
        << Faces{} << EdgeEnds{};
    QTest::newRow("cube cut by a plane turned to face x")
        << cube() << Steps{cut({{"pc", "0.25 0 0"}, {"ro", "0 90 0"}})} << 12 << 20 << 10
        << Points{{8, {0.25, -0.5, 0.5}}, {9, {0.25, 0.5, 0.5}}, {10, {0.25, 0.5, -0.5}}, {11, {0.25, -0.5, -0.5}}}
        << Faces{} << Faces{} << EdgeEnds{};
    // Turned by 45 degrees about y, the plane holds the points where x + z is 0. Those are
    // vertices 0, 2, 5 and 7, so no vertex is made. Edges 4 and 9 already lie in the plane, and
    // only the top and bottom are split, each along its diagonal.
    QTest::newRow("cube cut through two corners")
        << cube() << Steps{cut({{"ro", "0 45 0"}})} << 8 << 14 << 8 << Points{} << Faces{} << Faces{}
        << EdgeEnds{{12, {2, 5}}, {13, {7, 0}}};
    // Only the top is split, but the left and right faces share the edges it is cut on and get a
    // fifth corner there.
    QTest::newRow("cube cut on its top face only")
        << cube() << Steps{cut({{"ics", "f[1]"}})} << 10 << 15 << 7 << Points{{8, {-0.5, 0.5, 0}}} << Faces{}
        << Faces{} << EdgeEnds{{14, {8, 9}}};

    // The strip's ring is open: the walk goes from the root through its
    // first face to the end, then from the root the other way.
    const QString across = QStringLiteral("e[1] e[3] e[5] e[8]");
    // Four edges and three faces are cut: 8 + 4 vertices, 10 + 4 + 3 edges, 3 + 3 faces. Edge 3 is
    // stored from vertex 4 down to 0, yet vertex 9 is at y 0.25 like its neighbours, so places are
    // measured from the root's side of the ring. Which piece keeps the number still follows the
    // stored direction: edge 3 becomes (4 9) and edge 11 is (9 0).
    QTest::newRow("strip, relative from the root's first vertex")
        << strip() << Steps{splitRing(across, {{"re", "1"}, {"wt", "0.25"}})} << 12 << 17 << 6
        << Points{{8, {1, 0.25, 0}}, {9, {0, 0.25, 0}}, {10, {2, 0.25, 0}}, {11, {3, 0.25, 0}}}
        << Faces{{0, {0, 1, 8, 9}}, {3, {9, 8, 5, 4}}} << Faces{}
        << EdgeEnds{{1, {1, 8}}, {10, {8, 5}}, {3, {4, 9}}, {11, {9, 0}}, {12, {8, 9}}};
    QTest::newRow("strip, relative, the direction unused")
        << strip() << Steps{splitRing(across, {{"re", "1"}, {"wt", "0.25"}, {"dr", "0"}})} << 12 << 17 << 6
        << Points{{8, {1, 0.25, 0}}, {9, {0, 0.25, 0}}, {10, {2, 0.25, 0}}, {11, {3, 0.25, 0}}} << Faces{}
        << Faces{} << EdgeEnds{};
    // In this mode the direction counts: with "dr" 0 the 0.25 is measured from the top, which
    // gives y 0.75, where the relative row above stays at 0.25.
    QTest::newRow("strip, absolute from the root's second vertex")
        << strip() << Steps{splitRing(across, {{"re", "1"}, {"stp", "0"}, {"wt", "0.25"}, {"dr", "0"}})} << 12 << 17
        << 6 << Points{{8, {1, 0.75, 0}}, {9, {0, 0.75, 0}}, {10, {2, 0.75, 0}}, {11, {3, 0.75, 0}}} << Faces{}
        << Faces{} << EdgeEnds{};
    // Half of the lengths 2, 1, 4 and 1 gives 1, 0.5, 2 and 0.5.
    QTest::newRow("uneven strip, relative: the same share of every edge")
        << unevenStrip() << Steps{splitRing(across, {{"re", "1"}, {"wt", "0.5"}})} << 12 << 17 << 6
        << Points{{8, {1, 1, 0}}, {9, {0, 0.5, 0}}, {10, {2, 2, 0}}, {11, {3, 0.5, 0}}} << Faces{} << Faces{}
        << EdgeEnds{};
    // Half of the shortest edge, 1 long, is 0.5, and that distance is used on all four edges
    // whatever their length.
    QTest::newRow("uneven strip, absolute: the share of the shortest edge")
        << unevenStrip() << Steps{splitRing(across, {{"re", "1"}, {"stp", "0"}, {"wt", "0.5"}})} << 12 << 17 << 6
        << Points{{8, {1, 0.5, 0}}, {9, {0, 0.5, 0}}, {10, {2, 0.5, 0}}, {11, {3, 0.5, 0}}} << Faces{} << Faces{}
        << EdgeEnds{};
    QTest::newRow("strip, the default weight and root")
        << strip() << Steps{splitRing(across)} << 12 << 17 << 6
        << Points{{8, {1, 0.5, 0}}, {9, {0, 0.5, 0}}, {10, {2, 0.5, 0}}, {11, {3, 0.5, 0}}} << Faces{} << Faces{}
        << EdgeEnds{};
    // Three cuts on each of four edges make 12 vertices, numbered edge by edge: 8 to 10 on edge 1,
    // 11 to 13 on edge 3, and 19 is the last on edge 8. Edges are 10 + 12 pieces + 9 across, and
    // faces are 3 + 9.
    QTest::newRow("strip, three loops")
        << strip() << Steps{splitRing(across, {{"re", "1"}, {"stp", "2"}, {"div", "3"}})} << 20 << 31 << 12
        << Points{{8, {1, 0.25, 0}}, {9, {1, 0.5, 0}}, {10, {1, 0.75, 0}}, {11, {0, 0.25, 0}}, {19, {3, 0.75, 0}}}
        << Faces{{0, {0, 1, 8, 11}}} << Faces{} << EdgeEnds{{1, {1, 8}}};
    // Edge 3 is not listed, so face 0 is not split and only faces 1 and 2 are. From the root, edge
    // 5, the walk reaches edge 1 first and edge 8 after it.
    QTest::newRow("strip, two faces of it")
        << strip() << Steps{splitRing(QStringLiteral("e[1] e[5] e[8]"), {{"re", "5"}})} << 11 << 15 << 5
        << Points{{8, {2, 0.5, 0}}, {9, {1, 0.5, 0}}, {10, {3, 0.5, 0}}} << Faces{} << Faces{} << EdgeEnds{};
    // Edge 12 is the first loop's edge across face 0, from vertex 8 to 9. The second loop goes
    // from edge 0 up to it and ends there, so only the lower half of face 0 is split.
    QTest::newRow("strip, a loop across a loop's end")
        << strip()
        << Steps{splitRing(across, {{"re", "1"}}), splitRing(QStringLiteral("e[0] e[12]"), {{"re", "0"}})}
        << 14 << 20 << 7 << Points{{12, {0.5, 0, 0}}, {13, {0.5, 0.5, 0}}} << Faces{} << Faces{} << EdgeEnds{};
}

void tst_Split::numbering()
{
    QFETCH(PolyMesh, start);
    QFETCH(Steps, steps);
    QFETCH(int, vertices);
    QFETCH(int, edges);
    QFETCH(int, faces);
    QFETCH(Points, points);
    QFETCH(Faces, exactFaces);
    QFETCH(Faces, facesAnyStart);
    QFETCH(EdgeEnds, edgeEnds);

    QString why;
    const std::shared_ptr<const PolyMesh> m = runSteps(start, steps, &why);
    QVERIFY2(m, qPrintable(why));
    // The counts are checked before anything else because the loops below use the rows' numbers as
    // positions in the mesh.
    QCOMPARE(int(m->vertexCount()), vertices);
    QCOMPARE(int(m->edgeCount()), edges);
    QCOMPARE(int(m->faceCount()), faces);
    for (const auto &p : points) {
        const Vec3 at = m->point(size_t(p.first));
        QVERIFY2(length(at - p.second) < 1e-5,
                 qPrintable(QStringLiteral("vertex %1 at %2, not %3").arg(p.first).arg(text(at), text(p.second))));
    }
    // Here the first corner has to match too. The next loop accepts any start, for the faces whose
    // first corner is left open.
    for (const auto &f : exactFaces)
        QCOMPARE(text(faceVerticesOf(*m, size_t(f.first))), text(f.second));
    for (const auto &f : facesAnyStart) {
        const QList<int> got = faceVerticesOf(*m, size_t(f.first));
        QVERIFY2(sameRound(got, f.second), qPrintable(QStringLiteral("face %1: %2").arg(f.first).arg(text(got))));
    }
    for (const auto &e : edgeEnds) {
        // An edge's stored direction is not part of the expectation, so both pairs are sorted
        // first.
        QList<int> got{int(m->edges[size_t(e.first) * 2]), int(m->edges[size_t(e.first) * 2 + 1])};
        std::sort(got.begin(), got.end());
        QList<int> want = e.second;
        std::sort(want.begin(), want.end());
        QCOMPARE(text(got), text(want));
    }
    // New corners take UVs between their neighbours'; the test's UVs are
    // the vertices' x and y.
    const UVSet &uvs = m->uvSets.front();
    for (size_t k = 0; k < m->cornerCount(); ++k) {
        const Vec3 p = m->point(m->faceVertices[k]);
        const int32_t uv = uvs.cornerUVs[k];
        // Has to come before the lookup below, where a corner without a UV would give a position
        // before the start of the list. The comparison itself works because UVs between two ends
        // move in a line just as x and y do.
        QVERIFY(uv >= 0);
        QVERIFY2(std::abs(uvs.uvs[size_t(uv) * 2] - p.x) < 1e-5 && std::abs(uvs.uvs[size_t(uv) * 2 + 1] - p.y) < 1e-5,
                 qPrintable(QStringLiteral("corner %1 of vertex %2").arg(k).arg(m->faceVertices[k])));
    }
}


// The strip is flat, so the two halves of a split face meet at no angle. Unset and 30 both leave
// the new edges soft, and only "sma" 0 makes them hard.
void tst_Split::newEdgesSoftness_data()
{
    QTest::addColumn<PolyMesh>("start");
    QTest::addColumn<Step>("step");
    QTest::addColumn<bool>("soft");

    const QString across = QStringLiteral("e[1] e[3] e[5] e[8]");
    QTest::newRow("unset") << strip() << splitRing(across) << true;
    QTest::newRow("30 degrees") << strip() << splitRing(across, {{"sma", "30"}}) << true;
    QTest::newRow("none") << strip() << splitRing(across, {{"sma", "0"}}) << false;
}

void tst_Split::newEdgesSoftness()
{
    QFETCH(PolyMesh, start);
    QFETCH(Step, step);
    QFETCH(bool, soft);
    QString why;
    const std::shared_ptr<const PolyMesh> m = runSteps(start, Steps{step}, &why);
    QVERIFY2(m, qPrintable(why));
    // The strip's loop makes edges 10-16: the pieces of edges it splits
    // keep their softness, the three across its faces are new.
    for (uint32_t e : {12u, 14u, 16u})
        QCOMPARE(m->isSoft(e), soft);
    // All of the strip's edges are soft in meshOf, so a hard piece here would mean the setting had
    // reached edges that were only cut in two.
    for (uint32_t e : {10u, 11u, 13u, 15u})
        QVERIFY(m->isSoft(e));
}

// Settings far outside the usual ranges. The last column tells whether the step must still give a
// mesh or must refuse with a reason; in both cases runSteps checks the size bound and the mesh.
void tst_Split::bounded_data()
{
    QTest::addColumn<PolyMesh>("start");
    QTest::addColumn<Step>("step");
    QTest::addColumn<bool>("applies");

    // A count like this cannot be made in full, so the step has to limit it and still stay within
    // the bound it gave.
    QTest::newRow("many loops") << cube() << splitRing("e[5]", {{"stp", "2"}, {"div", "1e9"}}) << true;
    QTest::newRow("no loops asked") << cube() << splitRing("e[5]", {{"stp", "2"}, {"div", "-4"}}) << true;
    // The end of the range is the largest 32-bit number and the root is far beyond the cube's 12
    // edges. Neither may keep the step from splitting the edges that are there.
    QTest::newRow("the widest range") << cube() << splitRing("e[0:4294967295]", {{"re", "2147483647"}}) << true;
    QTest::newRow("every edge of a strip") << strip() << splitRing("e[*]", {{"wt", "7"}}) << true;
    QTest::newRow("an absolute split wider than the edges")
        << strip() << splitRing("e[1] e[3]", {{"stp", "0"}, {"wt", "1"}}) << true;
    // The cube's edges end at 11, so nothing in the range exists.
    QTest::newRow("edges out of range") << cube() << splitRing("e[12:40]") << false;
    QTest::newRow("faces, not edges") << cube() << splitRing("f[0:5]") << false;
    // Vertices 0 and 1 are already joined by edge 0, so there is nothing to connect.
    QTest::newRow("neighbours along an edge") << cube() << Step{"polyConnectComponents", {{"ics", "vtx[0:1]"}}} << false;
    QTest::newRow("a vertex and its own edge") << cube() << Step{"polyConnectComponents", {{"ics", "vtx[0] e[0]"}}}
                                               << false;
    QTest::newRow("every edge and vertex") << cube()
                                           << Step{"polyConnectComponents", {{"ics", "vtx[*] e[*] f[*]"}}} << false;
    QTest::newRow("a path of one point") << cube() << splitPath({{0, 0.5}}) << false;
    // Edge 0 lies on the front and bottom, edge 2 on the top and back. They share no face for the
    // path to cross.
    QTest::newRow("a path between faces apart") << cube() << splitPath({{0, 0.5}, {2, 0.5}}) << false;
    QTest::newRow("a path to an edge the mesh lacks") << cube() << splitPath({{0, 0.5}, {12, 0.5}}) << false;
    // The second stretch would cross the same face between the same two points as the first.
    QTest::newRow("a path back over its own edge") << strip() << splitPath({{1, 0.5}, {5, 0.5}, {1, 0.5}}) << false;
    // Places outside 0 to 1 are accepted, unlike edges that do not exist.
    QTest::newRow("a path beyond its edges' ends") << cube() << splitPath({{0, -3}, {1, 1e30}}) << true;
}

void tst_Split::bounded()
{
    QFETCH(PolyMesh, start);
    QFETCH(Step, step);
    QFETCH(bool, applies);
    QString why;
    const std::shared_ptr<const PolyMesh> m = runSteps(start, Steps{step}, &why);
    QCOMPARE(bool(m), applies);
    // A refusal has to come with a reason, since an empty one would leave a user with nothing to
    // go on.
    if (!m)
        QVERIFY(!why.isEmpty());
    else
        QVERIFY(m->vertexCount() + m->faceCount() > start.vertexCount() + start.faceCount());
}


// A grid of quads with a triangle and a pentagon along one side, and an
// edge shared by three faces: rings end, turn and branch on it.
PolyMesh awkwardMesh()
{
    // Vertices 0 to 15 form the grid, vertex y * 4 + x at (x y 0), and faces 0 to 8 are its quads.
    // The three points after them serve the odd faces. In all there are 19 vertices, 30 edges and
    // 12 faces, which the random numbers in anyComponents are fitted to.
    std::vector<Vec3> points;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x)
            points.push_back({double(x), double(y), 0.0});
    }
    std::vector<std::vector<uint32_t>> faces;
    for (uint32_t y = 0; y < 3; ++y) {
        for (uint32_t x = 0; x < 3; ++x)
            faces.push_back({y * 4 + x, y * 4 + x + 1, y * 4 + x + 5, y * 4 + x + 4});
    }
    points.push_back({1.5, -1, 0});  // 16
    points.push_back({2.5, -1, 0.5}); // 17
    points.push_back({0.5, -1, 1});  // 18
    faces.push_back({1, 0, 16});
    faces.push_back({2, 1, 16, 17, 3});
    faces.push_back({0, 1, 18}); // a third face on the edge (0 1)
    return meshOf(points, {}, faces);
}

void tst_Split::anyComponents_data()
{
    // Forty seeds for each of the six types make 240 rows. Type and seed are both in the row's
    // name, so a failing case can be run again by itself.
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("seed");
    const QStringList types{QStringLiteral("polySplitRing"), QStringLiteral("polySplit"),
                            QStringLiteral("polySplitEdge"), QStringLiteral("polySplitVert"),
                            QStringLiteral("polyConnectComponents"), QStringLiteral("polyCut")};
    for (const QString &type : types) {
        for (int seed = 1; seed <= 40; ++seed)
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(type).arg(seed))) << type << seed;
    }
}

// Whatever components and settings a step is given, it gives a consistent
// mesh within its size bound, or a reason.
void tst_Split::anyComponents()
{
    QFETCH(QString, type);
    QFETCH(int, seed);
    // Seeded from the row, so a row gives the same step on each run. Every pick moves the sequence
    // on: adding, removing or reordering one changes all that come after it, and with them the
    // cases the rows cover.
    QRandomGenerator random{quint32(seed)};
    const PolyMesh start = awkwardMesh();
    auto pick = [&random](int below) { return int(random.bounded(below)); };
    QStringList components;
    for (int i = 0, n = 1 + pick(6); i < n; ++i) {
        const int kind = pick(3);
        // The limits lie just past what the mesh has (19 vertices, 30 edges, 12 faces), so most
        // numbers exist and a few do not. One component in four is a range, which can reach up to
        // four further.
        const int first = pick(kind == 0 ? 20 : kind == 1 ? 34 : 13);
        const QString range = pick(4) == 0 ? QStringLiteral("%1:%2").arg(first).arg(first + pick(5)) : QString::number(first);
        components.append(QStringLiteral("%1[%2]").arg(kind == 0 ? "vtx" : kind == 1 ? "e" : "f", range));
    }
    // The component list has to be the first value, as the second step at the end replaces it by
    // position.
    Step step{type, {{"ics", components.join(QLatin1Char(' '))}}};
    const QStringList numbers = {"-1", "0", "0.5", "1", "2", "3", "7", "1e12", "-2147483648", "2147483647"};
    // Each setting is given about half the time and to every type, so a step also meets settings
    // it may have no use for.
    for (const char *key : {"wt", "re", "stp", "div", "dr", "op", "df", "sma"}) {
        if (pick(2))
            step.values.append(qMakePair(QString::fromLatin1(key), numbers[pick(int(numbers.size()))]));
    }
    if (pick(2))
        step.values.append(qMakePair(QStringLiteral("pc"), QStringLiteral("%1 %2 0.3").arg(pick(4) - 0.5).arg(pick(4) - 0.5)));
    if (pick(2))
        step.values.append(
            qMakePair(QStringLiteral("ro"), QStringLiteral("%1 %2 %3").arg(pick(360)).arg(pick(360)).arg(pick(360))));
    // Mostly a path that walks from face to face, sometimes any numbers.
    QStringList places, descriptions;
    uint32_t edge = uint32_t(pick(int(start.edgeCount())));
    // Faces the path has been through, so that it moves on over the mesh instead of turning back
    // into one.
    std::vector<char> crossed(start.faceCount(), 0);
    for (int i = 0, n = pick(7); i < n; ++i) {
        places.append(QString::number(pick(11) / 10.0));
        // One time in twelve the edge is any number up to 39, and one time in sixteen the
        // 2147483648 is not taken off, so broken paths are tried as well.
        descriptions.append(QString::number(qint64(pick(12) ? edge : uint32_t(pick(40))) - (pick(16) ? 2147483648LL : 0)));
        // Looks for a face not yet crossed that has the current edge, and goes on from another
        // edge of it, so that two points in a row share a face. If there is none, the edge stays
        // and the next point lands on it again.
        for (size_t f = 0; f < start.faceCount(); ++f) {
            const auto begin = start.faceEdges.begin() + start.faceBegin(f), end = start.faceEdges.begin() + start.faceEnd(f);
            if (crossed[f] || std::find(begin, end, edge) == end)
                continue;
            crossed[f] = 1;
            std::vector<uint32_t> next(begin, end);
            // The edge just used is taken out so that the path leaves the face elsewhere. Each
            // face of the mesh has at least three edges, so at least two remain to pick from.
            next.erase(std::remove(next.begin(), next.end(), edge), next.end());
            edge = next[size_t(pick(int(next.size())))];
            break;
        }
    }
    step.values.append(qMakePair(QStringLiteral("e[0]"), places.join(QLatin1Char(' '))));
    step.values.append(qMakePair(QStringLiteral("d[0]"), descriptions.join(QLatin1Char(' '))));
    // A second step on the first's result reaches the edges it made.
    QString why;
    const std::shared_ptr<const PolyMesh> once = runSteps(start, Steps{step}, &why);
    if (!once) {
        QVERIFY(!why.isEmpty());
        // A refusal is fine here, but not one that runSteps gave for a broken mesh or a result
        // over its bound.
        QVERIFY2(!why.contains(QLatin1String("inconsistent")) && !why.contains(QLatin1String("outgrew")), qPrintable(why));
        return;
    }
    Step again = step;
    // The start mesh has edges 0 to 29, so a range ending between 40 and 59 takes in edges the
    // first step added. The other settings stay as they were.
    again.values.first().second = QStringLiteral("e[%1:%2] vtx[%3]").arg(pick(40)).arg(40 + pick(20)).arg(pick(25));
    const std::shared_ptr<const PolyMesh> twice = runSteps(*once, Steps{again}, &why);
    if (!twice)
        QVERIFY2(!why.contains(QLatin1String("inconsistent")) && !why.contains(QLatin1String("outgrew")), qPrintable(why));
}

void tst_Split::drawn_data()
{
    QTest::addColumn<QByteArray>("steps");
    QTest::addColumn<QByteArray>("last");
    QTest::addColumn<bool>("toTheRight");

    // The ring round y makes vertices 8 and 11 on the cube's right side,
    // 9 and 10 on its left; the loop round z on the second ring makes 14
    // on the left and 17 on the right.
    const QByteArray ring1 = "createNode polySplitRing -n \"r1\";\n\tsetAttr \".ics\" -type \"componentList\" 2 "
                             "\"e[4:5]\" \"e[8:9]\";\n\tsetAttr \".re\" 5;\n\tsetAttr \".stp\" 2;\n\tsetAttr \".div\" 1;\n"
                             "connectAttr \"pc.o\" \"r1.ip\";\n";
    // Edges 16 and 19 are ones the first ring makes, so this step cuts the right ring only if the
    // first one numbered its edges as the rows of numbering expect.
    const QByteArray ring2 = "createNode polySplitRing -n \"r2\";\n\tsetAttr \".ics\" -type \"componentList\" 4 "
                             "\"e[6:7]\" \"e[10:11]\" \"e[16]\" \"e[19]\";\n\tsetAttr \".re\" 11;\n\tsetAttr \".stp\" 2;\n"
                             "\tsetAttr \".div\" 1;\nconnectAttr \"r1.out\" \"r2.ip\";\n";
    // Gives a tweak node that moves vertices first to first + count - 1 along x, with one offset
    // written for each: 9, 2 and -1.5 give ".tk[9:10]" and "-1.5 0 0 -1.5 0 0". A wrong vertex
    // number in the split would pull out another part of the cube.
    auto tweak = [](const char *input, int first, int count, double dx) {
        QByteArray offsets;
        for (int i = 0; i < count; ++i)
            offsets += " " + QByteArray::number(dx) + " 0 0";
        return "createNode polyTweak -n \"t\";\n\tsetAttr -s " + QByteArray::number(count) + " \".tk[" + QByteArray::number(first)
            + ":" + QByteArray::number(first + count - 1) + "]\" -type \"float3\"" + offsets + ";\nconnectAttr \"" + input
            + ".out\" \"t.ip\";\n";
    };
    // Vertex 8 goes from x 0.5 to 2, which the scale of 4 turns into 8 in the scene, well past the
    // cube's side at 2.
    QTest::newRow("right side pulled out") << ring1 + tweak("r1", 8, 1, 1.5) << QByteArray("t") << true;
    QTest::newRow("left side pulled out") << ring1 + tweak("r1", 9, 2, -1.5) << QByteArray("t") << false;
    QTest::newRow("second ring, left") << ring1 + ring2 + tweak("r2", 14, 1, -1.5) << QByteArray("t") << false;
    QTest::newRow("second ring, right") << ring1 + ring2 + tweak("r2", 17, 1, 1.5) << QByteArray("t") << true;
}

void tst_Split::drawn()
{
    QFETCH(QByteArray, steps);
    QFETCH(QByteArray, last);
    QFETCH(bool, toTheRight);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString scene = dir.path() + QLatin1String("/split.ma");
    QVERIFY(TestSupport::writeFile(scene, tweakedCubeScene(steps, last)));
    QProcess process;
    // The picture goes to the temporary folder under the name "pic"; the frame number and ending
    // are added to it, hence the "pic.1.tga" read below.
    process.start(program(),
                  {QStringLiteral("-rd"), dir.path(), QStringLiteral("-im"), QStringLiteral("pic"), scene});
    QVERIFY(process.waitForFinished(-1));
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    QVERIFY2(process.exitCode() == 0, qPrintable(errors));
    // The exit code alone is not enough: a message with these words fails the test even when the
    // program ends with 0.
    QVERIFY2(!errors.contains(QLatin1String("not evaluated")), qPrintable(errors));
    const QImage picture = QImageReader(dir.path() + QLatin1String("/pic.1.tga"), "tga").read();
    QVERIFY(!picture.isNull());
    // The cube's own square is centred; what is pulled out shows beyond it
    // at mid height, on one side only.
    const int w = picture.width(), h = picture.height();
    // The middle fifth of the picture, 40 by 40 pixels of 200. It has to show something before the
    // width is measured, because the scan below starts from the centre.
    const int middle = coveredIn(picture, QRect(w * 2 / 5, h * 2 / 5, w / 5, h / 5));
    QVERIFY(middle > 0);
    // Walks outwards along the middle row, one pixel at a time, until the first empty one on each
    // side. The split vertices lie at y 0, so what is pulled out is joined to the cube in this
    // row.
    int rightEdge = w / 2, leftEdge = w / 2;
    while (rightEdge + 1 < w && qAlpha(picture.pixel(rightEdge + 1, h / 2)) > 0)
        ++rightEdge;
    while (leftEdge > 0 && qAlpha(picture.pixel(leftEdge - 1, h / 2)) > 0)
        --leftEdge;
    const int right = rightEdge - w / 2, left = w / 2 - leftEdge;
    // The side pulled out has to reach more than half as far again as the other: with 40 pixels on
    // the left, the right needs over 60. The cube alone reaches about as far on both sides and
    // would fail either way.
    QVERIFY2(toTheRight ? right > left * 3 / 2 : left > right * 3 / 2,
             qPrintable(QStringLiteral("reaches %1 left, %2 right").arg(left).arg(right)));
}


void tst_Split::asMayaExported_data()
{
    QTest::addColumn<QString>("scene");
    QTest::addColumn<QString>("obj");
    QTest::addColumn<QByteArray>("transform");
    QTest::addColumn<QByteArray>("shape");
    // Node names in the order they are applied. The test does not follow the scene's connections,
    // so this order has to be that of the history.
    QTest::addColumn<QStringList>("chain");

    // Cubes whose history is a chain of splits and tweaks on a plain
    // polyCube, started here from Maya's cube numbering.
    const QString gun = QStringLiteral("scenes/history/kaden-fantasygun/");
    const QString tools = QStringLiteral("scenes/history/kaden-draftingtools/");
    QTest::newRow("two loops, the second across the first")
        << gun + "FantasyGun.ma" << gun + "FantasyGun.obj" << QByteArray("pCube2") << QByteArray("pCubeShape2")
        << QStringList{"polySplitRing16", "polySplitRing17"};
    QTest::newRow("two loops side by side, a tweak between")
        << gun + "FantasyGun.ma" << gun + "FantasyGun.obj" << QByteArray("pCube9") << QByteArray("pCubeShape9")
        << QStringList{"polySplitRing28", "polyTweak20", "polySplitRing29"};
    QTest::newRow("a tweak, then loops round y and round z")
        << tools + "DraftingTools.ma" << tools + "Drafting Tools.obj" << QByteArray("pCube1")
        << QByteArray("pCubeShape1") << QStringList{"polyTweak1", "polySplitRing1", "polySplitRing2"};
}

void tst_Split::asMayaExported()
{
    QFETCH(QString, scene);
    QFETCH(QString, obj);
    QFETCH(QByteArray, transform);
    QFETCH(QByteArray, shape);
    QFETCH(QStringList, chain);

    const QString scenePath = TestSupport::sharedPath(scene), objPath = TestSupport::sharedPath(obj);
    // The scenes are kept outside the tests, so where they are absent the rows are skipped rather
    // than failed.
    if (scenePath.isEmpty() || !QFileInfo::exists(scenePath) || !QFileInfo::exists(objPath))
        QSKIP("QMAYA_SHARED_DIR is unset or lacks the scene and its export");
    QFile file(scenePath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    MayaScene maya;
    std::string error;
    QVERIFY2(parseMayaAscii(content.constData(), size_t(content.size()), &maya, &error), error.c_str());
    // Taken from the scene's own unit, unlike the fixed degrees in runSteps, and used for both the
    // steps and the transform.
    const double angleScale = maya.radiansPerAngleUnit();

    // Starts with Maya's own UVs and not the vertices' x and y, since the UV numbers are compared
    // with the export below.
    std::shared_ptr<const PolyMesh> mesh = std::make_shared<PolyMesh>(cubeWithMayaUVs());
    // Each node is found by name and applied to the result of the one before, with the attributes
    // the scene stores for it.
    for (const QString &name : chain) {
        const int n = maya.findNode(name.toStdString());
        QVERIFY2(n >= 0, qPrintable(name));
        const SceneNode &node = maya.nodes[size_t(n)];
        const Operation *op = findOperation(node.type);
        QVERIFY2(op, node.type.c_str());
        OperationInput in(node);
        in.angleScale = angleScale;
        in.inputs.push_back(ShapeValue{mesh, nullptr, nullptr});
        ShapeValue out;
        std::string why;
        QVERIFY2(op->apply(in, &out, &why), why.c_str());
        QVERIFY(out.mesh && out.mesh->isConsistent());
        mesh = out.mesh;
    }
    const int shapeNode = maya.findNode(shape.toStdString()), transformNode = maya.findNode(transform.toStdString());
    QVERIFY(shapeNode >= 0 && transformNode >= 0);
    PolyMesh result = *mesh;
    // Offsets stored on the shape itself come on top of its history, so they are added after the
    // last step. The loop ends at the shorter of the two lists.
    if (const MeshData *stored = maya.nodes[size_t(shapeNode)].mesh.get()) {
        for (size_t i = 0; i < stored->tweaks.size() && i < result.points.size(); ++i)
            result.points[i] += stored->tweaks[i];
    }

    const ObjGroup exported = readObjGroup(objPath, transform);
    // The counts come first: they catch an export that could not be read, which gives an empty
    // group, and keep the loops below within both lists.
    QCOMPARE(int(result.vertexCount()), int(exported.points.size()));
    QCOMPARE(int(result.faceCount()), int(exported.faces.size()));
    for (size_t v = 0; v < result.vertexCount(); ++v) {
        // The export has the points where the transform puts them, while the steps work in the
        // shape's own space.
        const Vec3 p = placed(maya.nodes[size_t(transformNode)], angleScale, result.point(v));
        QVERIFY2(length(p - exported.points[v]) < 1e-4,
                 qPrintable(QStringLiteral("vertex %1 at %2, exported at %3").arg(v).arg(text(p), text(exported.points[v]))));
    }
    // Counts the faces that also begin at the same corner. The check at the end allows one miss
    // for each step of the chain: 16 faces after two steps need at least 14.
    int sameStart = 0;
    for (int f = 0; f < exported.faces.size(); ++f) {
        const QList<int> got = faceVerticesOf(result, size_t(f));
        QVERIFY2(sameRound(got, exported.faces[f]),
                 qPrintable(QStringLiteral("face %1: %2, exported %3").arg(f).arg(text(got), text(exported.faces[f]))));
        sameStart += got == exported.faces[f];
    }
    // The UVs: as many, numbered alike, at the same places.
    const UVSet &uvs = result.uvSets.front();
    // Also makes sure the export had UVs at all, as otherwise its lists per corner would be empty
    // and could not be indexed below.
    QCOMPARE(int(uvs.uvs.size() / 2), int(exported.uvs.size()));
    for (size_t uv = 0; uv < exported.uvs.size(); ++uv) {
        QVERIFY2(std::abs(uvs.uvs[uv * 2] - exported.uvs[uv].first) < 1e-5
                     && std::abs(uvs.uvs[uv * 2 + 1] - exported.uvs[uv].second) < 1e-5,
                 qPrintable(QStringLiteral("UV %1").arg(uv)));
    }
    for (int f = 0; f < exported.faces.size(); ++f) {
        for (uint32_t k = result.faceBegin(size_t(f)); k < result.faceEnd(size_t(f)); ++k) {
            // The two faces may begin at different corners, so the UV is looked up by the vertex
            // and not by the position in the face.
            const int at = int(exported.faces[f].indexOf(int(result.faceVertices[k])));
            QVERIFY(at >= 0);
            QCOMPARE(uvs.cornerUVs[k], int32_t(exported.faceUVs[f][at]));
        }
    }
    // All but one face of each loop start at Maya's corner too.
    QVERIFY2(sameStart + int(chain.size()) >= exported.faces.size(),
             qPrintable(QStringLiteral("%1 of %2 faces start where Maya's do").arg(sameStart).arg(exported.faces.size())));
}

// No window system is needed: the drawing is done by the other program, and reading its picture
// works without a GUI application.
QTEST_GUILESS_MAIN(tst_Split)
#include "tst_split.moc"
