// Maya's polygon primitives: counts and numbering of vertices, edges,
// faces and UVs, against what Maya saves where a file shows it.

#include "common/testsupport.h"

#include "mayapreview/ascii/mayaasciiparser.h"
#include "mayapreview/binary/mayabinaryreader.h"
#include "mayapreview/geometry/inlinemesh.h"
#include "mayapreview/geometry/meshedit.h"
#include "mayapreview/geometry/primitivemesh.h"

#include <QFileInfo>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <set>

using namespace MayaPreview;

namespace
{

// "sw=2 sh=3 ax=0,0,1" as a node's attributes.
SceneNode primitive(const QString &type, const QString &attributes)
{
    // Each item becomes one attribute holding a list of numbers: "ax=0,0,1" gives ax three
    // numbers, "sw=2" gives sw one. Empty text leaves the node without attributes, which is how
    // the "defaults" rows ask the builder for its own values.
    SceneNode node;
    node.type = type.toStdString();
    node.name = "maker";
    for (const QString &item : attributes.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList kv = item.split(QLatin1Char('='));
        AttributeValue &value = node.attributes[kv.value(0).toStdString()];
        for (const QString &number : kv.value(1).split(QLatin1Char(',')))
            value.numbers.push_back(number.toDouble());
    }
    return node;
}

PolyMesh build(const SceneNode &node)
{
    // The second argument is pi / 180, so angles in the node are read as degrees. A type the
    // builder refuses gives only a warning here; the caller still gets the mesh and has to notice
    // through its own checks.
    PolyMesh mesh;
    if (!buildPolyPrimitive(node, 3.14159265358979323846 / 180.0, &mesh))
        qWarning("%s is not a primitive", node.type.c_str());
    return mesh;
}

QList<double> numbers(const QString &text)
{
    QList<double> out;
    for (const QString &n : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        out.append(n.toDouble());
    return out;
}

QString listed(const QList<double> &values)
{
    // Eight significant digits are enough to show a difference that near() rejects: for values
    // around 1 they reach below its 2e-6.
    QStringList parts;
    for (double v : values)
        parts.append(QString::number(v, 'g', 8));
    return parts.join(QLatin1Char(' '));
}

bool near(const QList<double> &a, const QList<double> &b)
{
    // The lengths have to agree first, so a face with the right leading corners and one too many
    // still fails.
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        // The tolerance is absolute. It leaves room for values the tables give to six digits:
        // 0.635316 may be off by 5e-7 from rounding alone. Indices pass through here as doubles
        // too and differ by at least 1 when wrong, so for them the test is exact.
        if (std::abs(a[i] - b[i]) > 2e-6)
            return false;
    }
    return true;
}

// One check of a mesh: "v3=x y z" a vertex's position, "f2=a b c d" a
// face's vertex loop, "e5=a b" an edge's vertices as stored, "s5=0" its
// softness, "uv3=u v" a UV, "fuv2=a b c d" a face's UVs corner by corner.
QString checkFailure(const PolyMesh &m, const QString &check)
{
    // The result is empty when the check holds, otherwise a message with the check and what the
    // mesh has instead. numbering() joins these messages into one failure.
    const int eq = check.indexOf(QLatin1Char('='));
    QString key = check.left(eq).trimmed();
    const QList<double> expected = numbers(check.mid(eq + 1));
    // The index is the run of digits at the end of the key: "fuv16" has two, giving index 16 and
    // key "fuv". A key without digits gives index 0.
    int digits = 0;
    while (digits < key.size() && key[key.size() - 1 - digits].isDigit())
        ++digits;
    const size_t index = size_t(key.right(digits).toULongLong());
    key.chop(digits);
    QList<double> actual;
    // Only the first UV set is looked at. Without one the pointer stays null, and "uv" and "fuv"
    // checks end in the last branch.
    const UVSet *uvs = m.uvSets.empty() ? nullptr : &m.uvSets.front();
    // The bound is part of each branch's condition, so an index past the end falls through to "no
    // such component" and reads nothing outside the arrays.
    if (key == QLatin1String("v") && index < m.vertexCount()) {
        const Vec3 p = m.point(index);
        actual = {p.x, p.y, p.z};
    } else if (key == QLatin1String("f") && index < m.faceCount()) {
        for (uint32_t k = m.faceBegin(index); k < m.faceEnd(index); ++k)
            actual.append(m.faceVertices[k]);
    } else if (key == QLatin1String("e") && index < m.edgeCount()) {
        // Edges lie flat, two vertices each: edge 5 is at 10 and 11. The stored direction counts,
        // so "e10=6 0" fails on an edge kept as 0 6.
        actual = {double(m.edges[index * 2]), double(m.edges[index * 2 + 1])};
    } else if (key == QLatin1String("s") && index < m.edgeCount()) {
        actual = {double(m.edgeSoft[index])};
    } else if (key == QLatin1String("uv") && uvs && index < uvs->uvs.size() / 2) {
        // UVs are flat pairs as well: uv9 is at 18 and 19, and the number of UVs is half the
        // array's size.
        actual = {uvs->uvs[index * 2], uvs->uvs[index * 2 + 1]};
    } else if (key == QLatin1String("fuv") && uvs && index < m.faceCount() && !uvs->cornerUVs.empty()) {
        // cornerUVs runs parallel to faceVertices, so a face's corner range serves for both, and
        // the k-th UV belongs to the k-th vertex of the loop.
        for (uint32_t k = m.faceBegin(index); k < m.faceEnd(index); ++k)
            actual.append(uvs->cornerUVs[k]);
    } else {
        return check + QLatin1String(": no such component");
    }
    if (near(actual, expected))
        return QString();
    return check + QLatin1String(": is ") + listed(actual);
}

// The map1 UVs a mesh node's statements hold: .uvst[0].uvsp's numbers, and
// the "mu 0" lists of its polyFaces, face by face.
bool savedUVs(const QByteArray &file, const QString &shape, QList<double> *uvs, QList<int> *corners)
{
    // The node is found by its literal createNode text, and its block ends where the next line
    // begins with createNode. For the last node end is -1, and mid() with a length of -1 takes the
    // rest of the file.
    const int begin = file.indexOf("createNode mesh -n \"" + shape.toUtf8() + "\"");
    if (begin < 0)
        return false;
    const int end = file.indexOf("\ncreateNode", begin + 1);
    const QByteArray block = file.mid(begin, end < 0 ? -1 : end - begin);
    const int points = block.indexOf(".uvst[0].uvsp[");
    const int type = block.indexOf("\"float2\"", points);
    if (points < 0 || type < 0)
        return false;
    // The numbers start after "float2" with its quotes, which is 8 characters, and stop at the
    // semicolon ending the statement. simplified() turns line breaks and tabs between them into
    // single spaces, so split() yields no empty words.
    const int stop = block.indexOf(';', type);
    for (const QByteArray &n : block.mid(type + 8, stop - type - 8).simplified().split(' '))
        uvs->append(n.toDouble());
    // A polyFaces entry such as "mu 0 4 0 1 3 2;" reads as set 0, four corners, then UVs 0 1 3 2.
    // Other sets are passed over. The last number may have the semicolon attached, which would
    // make toInt() return 0 if it weren't removed.
    const QList<QByteArray> words = block.simplified().split(' ');
    for (int i = 0; i + 2 < words.size(); ++i) {
        if (words[i] != "mu" || words[i + 1] != "0")
            continue;
        const int n = words[i + 2].toInt();
        for (int k = 0; k < n && i + 3 + k < words.size(); ++k)
            corners->append(QByteArray(words[i + 3 + k]).replace(';', "").toInt());
    }
    // Finding only one of the two lists counts as failure, so the caller can't compare against
    // half a UV set.
    return !uvs->isEmpty() && !corners->isEmpty();
}

// A face's vertex loop.
QList<int> loopOf(const PolyMesh &m, size_t f)
{
    // The indices become int so that the loop compares directly with those read from an OBJ file,
    // which can turn negative once the first index is subtracted.
    QList<int> out;
    for (uint32_t k = m.faceBegin(f); k < m.faceEnd(f); ++k)
        out.append(int(m.faceVertices[k]));
    return out;
}

} // namespace

// Qt Test runs each slot once per row of the slot with the same name plus _data, which it calls
// first; coneTweakedAsSaved() has none and runs once. The class has no fields, so tests share no
// state and can be run singly by name.
class tst_Primitives : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void numbering_data();
    void numbering();
    void savedByMaya_data();
    void savedByMaya();
    void exportedByMaya_data();
    void exportedByMaya();
    void coneTweakedAsSaved();
    void wellFormed_data();
    void wellFormed();
    void hostileCounts_data();
    void hostileCounts();
};

// The values streamed into a row have to match the columns in number, order and type; Qt Test
// checks this at run time, not when compiling. The last column is a list of checkFailure() checks
// separated by semicolons.
void tst_Primitives::numbering_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<int>("vertices");
    QTest::addColumn<int>("edges");
    QTest::addColumn<int>("faces");
    QTest::addColumn<int>("uvs");
    QTest::addColumn<QString>("checks");

    // The unit cube as Maya saves it (every frozen polyCube: .vt, .ed
    // "0 1 0 2 3 0 ...", .fc "f 4 0 5 -2 -5 ...", the 14 UVs of the cross).
    QTest::newRow("polyCube defaults")
        << "polyCube" << "" << 8 << 12 << 6 << 14
        << "v0=-.5 -.5 .5; v1=.5 -.5 .5; v2=-.5 .5 .5; v3=.5 .5 .5; v4=-.5 .5 -.5; v5=.5 .5 -.5;"
           "v6=-.5 -.5 -.5; v7=.5 -.5 -.5; f0=0 1 3 2; f1=2 3 5 4; f2=4 5 7 6; f3=6 7 1 0; f4=1 7 5 3;"
           "f5=6 0 2 4; e0=0 1; e1=2 3; e2=4 5; e3=6 7; e4=0 2; e5=1 3; e6=2 4; e7=3 5; e8=4 6; e9=5 7;"
           "e10=6 0; e11=7 1; s0=0; s11=0; uv0=.375 0; uv9=.625 1; uv10=.875 0; uv13=.125 .25;"
           "fuv0=0 1 3 2; fuv3=6 7 9 8; fuv4=1 10 11 3; fuv5=12 0 2 13";
    // The sizes move the points and leave the numbering alone: v5, at .5 .5 -.5 in the unit cube,
    // goes to 1 2 -3, while f4 keeps its loop 1 7 5 3.
    QTest::newRow("polyCube sized")
        << "polyCube" << "w=2 h=4 d=6" << 8 << 12 << 6 << 14 << "v0=-1 -2 3; v5=1 2 -3; f4=1 7 5 3";
    // Subdivided: rows of sw + 1 round the x axis, then the sides' insides;
    // the sides' faces from the back to the front (Robot2.mb, below).
    QTest::newRow("polyCube 2x2x2")
        << "polyCube" << "sw=2 sh=2 sd=2" << 26 << 48 << 24 << 39
        << "v1=0 -.5 .5; v3=-.5 0 .5; v6=-.5 .5 .5; v9=-.5 .5 0; v23=.5 -.5 0; v24=.5 0 0; v25=-.5 0 0;"
           "f0=0 1 4 3; f4=6 7 10 9; f16=23 20 17 24; f20=18 21 25 15; e0=0 1; e16=0 3; s30=0; s1=0; s3=1; s17=1";
    // RubyJohnsonRobot2.fbx: a polyCube .sd 5, its UVs with the wings
    // listed from the back to the front.
    QTest::newRow("polyCube 1x1x5")
        << "polyCube" << "sd=5" << 24 << 44 << 22 << 46
        << "f12=17 15 13 11; f16=1 23 5 3; f17=14 16 10 12; uv4=.375 .3; uv26=.875 0; uv30=.675 0; uv31=.875 .25;"
           "uv36=.125 0; uv45=.325 .25; fuv12=27 26 31 32; fuv16=1 30 35 3; fuv17=36 37 42 41; fuv21=40 0 2 45";
    // Six rows of four vertices go round the x axis, 4 * 2 * (1 + 2) = 24, and with sh=1 the sides
    // have no inside vertices. The UVs need a seventh row to close the strip, 4 * 7 = 28, and each
    // of the two wings adds 2 * 2, making 36.
    QTest::newRow("polyCube 3x1x2")
        << "polyCube" << "sw=3 sh=1 sd=2" << 24 << 44 << 22 << 36
        << "v4=-.5 .5 .5; v8=-.5 .5 0; f0=0 1 5 4; f18=23 19 15 11; e0=0 1";
    // Turning the axis from y to z takes x y z to x -z y: v4, at -.5 .5 -.5 by default, lands on
    // -.5 .5 .5. The vertex numbers stay as they were.
    QTest::newRow("polyCube along z")
        << "polyCube" << "ax=0,0,1" << 8 << 12 << 6 << 14 << "v0=-.5 -.5 -.5; v2=-.5 -.5 .5; v4=-.5 .5 .5";
    // Maya's default sphere begins 0.14877813 -0.98768836 -0.048340943;
    // quads ring by ring, the bottom then the top triangles, the poles last.
    QTest::newRow("polySphere defaults")
        << "polySphere" << "" << 382 << 780 << 400 << 439
        << "v0=0.14877813 -0.98768836 -0.048340943; v1=0.12655823 -0.98768836 -0.091949932;"
           "v4=0 -0.98768836 -0.15643447; v380=0 -1 0; v381=0 1 0; f0=0 1 21 20; f360=1 0 380;"
           "f399=379 360 381; e0=0 1; e19=19 0; e380=0 20; e740=380 0; e779=379 381; s0=1; s779=1;"
           "uv0=0 .05; uv20=1 .05; fuv0=0 1 22 21; fuv360=1 0 399";
    // Two high leaves a single ring of four vertices plus the poles. There are no quads, so the
    // bottom triangles start at f0 and the top ones at f4. The UVs are 5 for the ring, its seam
    // doubled, and 4 for each pole: 13. So coarse a sphere has hard edges, where the default one's
    // are soft.
    QTest::newRow("polySphere 4x2")
        << "polySphere" << "sa=4 sh=2 r=2" << 6 << 12 << 8 << 13 << "v0=0 0 -2; v3=2 0 0; f0=1 0 4; f4=0 1 5; s0=0; s4=0";
    // Without cap subdivisions each cap is one 20-sided face, the bottom one listed backwards so
    // that it faces down. The UVs are 20 for the bottom cap, 2 * 21 for the side with its seam
    // doubled, from uv20 to uv61, and 20 for the top: 82.
    QTest::newRow("polyCylinder defaults")
        << "polyCylinder" << "" << 40 << 60 << 22 << 82
        << "v0=0.95105654 -1 -0.30901699; v20=0.95105654 1 -0.30901699; f0=0 1 21 20;"
           "f20=19 18 17 16 15 14 13 12 11 10 9 8 7 6 5 4 3 2 1 0;"
           "f21=20 21 22 23 24 25 26 27 28 29 30 31 32 33 34 35 36 37 38 39; e0=0 1; e20=20 21; e40=0 20;"
           "s0=0; s20=0; s40=1; uv0=0.64860258 0.10796609; uv20=.375 .3125; uv61=.625 .68843985";
    // Maya's menu cylinder: 42 vertices, the cap centres last.
    QTest::newRow("polyCylinder caps 1")
        << "polyCylinder" << "sc=1" << 42 << 100 << 60 << 84
        << "v40=0 -1 0; v41=0 1 0; f20=1 0 40; f39=0 19 40; f40=20 21 41; f59=39 20 41; e60=40 0; e80=20 41;"
           "s60=1";
    // RubyJohnsonRobot2.fbx: a polyCylinder .sa 12 .sh 5 .sc 1.
    QTest::newRow("polyCylinder 12 sides, 5 high, caps 1")
        << "polyCylinder" << "sa=12 sh=5 sc=1" << 74 << 156 << 84 << 104
        << "f0=0 1 13 12; f60=1 0 72; f72=60 61 73; f83=71 60 73; fuv0=12 13 26 25; fuv59=75 76 89 88;"
           "fuv60=1 0 102; fuv72=100 99 103; fuv83=101 100 103; uv0=0.635316 0.078125; uv25=.375 0.387688;"
           "uv90=0.635316 0.765625; uv102=.5 .15; uv103=.5 .8375; s12=1; s72=0; s131=0; s132=1";
    // Vertices go side rings first, 3 * 4 = 12, then the inner ring of the bottom cap from v12,
    // that of the top from v16, and the two centres last: 22. The UV sum reads as 5 * 3 for the
    // side, 4 * 2 for each cap and one for each centre.
    QTest::newRow("polyCylinder caps 2, 4 sides, 2 high")
        << "polyCylinder" << "sa=4 sh=2 sc=2" << 22 << 44 << 24 << 15 + 2 * 8 + 2
        << "v12=0 -1 -.5; v16=0 1 -.5; v20=0 -1 0; v21=0 1 0; f8=1 0 12 13; f12=13 12 20; f16=8 9 17 16;"
           "f20=16 17 21; s0=0; s8=0; s4=1";
    // The apex is one vertex but has a whole row of UVs, so the side takes 2 * 21 = 42; the base
    // adds 20.
    QTest::newRow("polyCone defaults")
        << "polyCone" << "" << 21 << 40 << 21 << 42 + 20
        << "v0=0.95105654 -1 -0.30901699; v20=0 1 0; f0=0 1 20; f19=19 0 20;"
           "f20=19 18 17 16 15 14 13 12 11 10 9 8 7 6 5 4 3 2 1 0; e20=0 20; s0=0; s20=1";
    // The apex comes before the base's centre: three rings of three give v0 to v8, then v9 is the
    // apex and v10 the centre. UVs are 4 * 4 for the side, 3 for the base's ring and 1 for its
    // centre.
    QTest::newRow("polyCone 3 high, caps 1")
        << "polyCone" << "sa=3 sh=3 sc=1" << 11 << 21 << 12 << 16 + 3 + 1
        << "v9=0 1 0; v10=0 -1 0; f0=0 1 4 3; f6=6 7 9; f9=1 0 10";
    // A 1x1 plane as Maya saves it (UsdExportUVTransforms.ma): .ed
    // "0 1 0 0 2 0 1 3 0 2 3 0", "f 4 0 2 -4 -2", UVs 0 0 1 0 0 1 1 1.
    QTest::newRow("polyPlane 1x1")
        << "polyPlane" << "sw=1 sh=1" << 4 << 4 << 1 << 4
        << "v0=-.5 0 .5; v1=.5 0 .5; v2=-.5 0 -.5; v3=.5 0 -.5; f0=0 1 3 2; e0=0 1; e1=0 2; e2=1 3; e3=2 3;"
           "s0=0; uv1=1 0; uv2=0 1; fuv0=0 1 3 2";
    // Edges are numbered vertex by vertex: first the one along the row, then the one to the next
    // row, so vertex 0 has e0 and e1, and vertex 1 has e2 and e3. Edges on the border are hard,
    // like e1 and e2; e3 is the first inside one and soft.
    QTest::newRow("polyPlane defaults")
        << "polyPlane" << "" << 121 << 220 << 100 << 121
        << "v0=-.5 0 .5; v120=.5 0 -.5; f0=0 1 12 11; f99=108 109 120 119; e1=0 11; e2=1 2; e3=1 12;"
           "s1=0; s3=1; s2=0; e219=119 120";
    // Width stays on x and height goes to y when the plane faces z, so v0 is at minus half of
    // each: -1 -2 0.
    QTest::newRow("polyPlane facing z")
        << "polyPlane" << "sw=1 sh=1 w=2 h=4 ax=0,0,1" << 4 << 4 << 1 << 4 << "v0=-1 -2 0; v3=1 2 0";
    // Drafting Tools.obj: face j * sa + i through (j,i+1) (j,i) (j+1,i)
    // (j+1,i+1); ring 0 inside, ring 1 above it.
    QTest::newRow("polyTorus defaults")
        << "polyTorus" << "" << 400 << 800 << 400 << 441
        << "v0=0.47552826 0 -0.15450850; v19=.5 0 0; v20=0.49880227 0.15450850 -0.16207068; f0=1 0 20 21;"
           "f19=0 19 39 20; f399=380 399 19 0; e0=0 1; e400=0 20; s0=1";
    // The first ring is on the inside at r - sr = .7 - .2 = .5. Vertex 39 is in ring 3 of 12, a
    // quarter turn on, hence straight above the tube's centre at .7 .2 0. f119 wraps both ways,
    // from ring 11 back to ring 0 and from side 9 back to side 0. Both seams are doubled in the
    // UVs: 11 * 13 = 143.
    QTest::newRow("polyTorus 10x12")
        << "polyTorus" << "r=.7 sr=.2 sa=10 sh=12" << 120 << 240 << 120 << 143
        << "f0=1 0 10 11; f119=110 119 9 0; v9=.5 0 0; v39=.7 .2 0; s0=0; s120=0";
    QTest::newRow("polyPyramid defaults") << "polyPyramid" << "" << 5 << 8 << 5 << 5 << "f0=3 2 1 0; f1=0 1 4";
    QTest::newRow("polyPrism defaults") << "polyPrism" << "" << 6 << 9 << 5 << 6 << "f0=0 1 4 3; f3=2 1 0; f4=3 4 5";
    // Four rings of 20 vertices: v0 is on the outer wall at radius 1 and v40 on the inner one at
    // .5.
    QTest::newRow("polyPipe defaults")
        << "polyPipe" << "" << 80 << 160 << 80 << 80 << "v0=1 -1 0; v40=.5 -1 0; f0=0 1 21 20; f20=40 60 61 41";
    // An empty last column checks the counts alone, since splitting it yields no checks.
    QTest::newRow("polyPlatonic dodecahedron") << "polyPlatonic" << "" << 20 << 30 << 12 << 20 << "";
    QTest::newRow("polyPlatonic icosahedron") << "polyPlatonic" << "prim=1" << 12 << 30 << 20 << 12 << "";
    QTest::newRow("polyPlatonic octahedron") << "polyPlatonic" << "prim=2" << 6 << 12 << 8 << 6 << "f0=0 2 4";
    QTest::newRow("polyPlatonic tetrahedron") << "polyPlatonic" << "prim=3" << 4 << 6 << 4 << 4 << "";
    // f0 shows rings of 8 vertices. 1208 / 8 = 151 rings leave 150 * 8 = 1200 quads between them,
    // and the two end caps make 1202 faces.
    QTest::newRow("polyHelix defaults") << "polyHelix" << "" << 1208 << 2408 << 1202 << 1208 << "f0=0 1 9 8";
    QTest::newRow("polyDisc defaults") << "polyDisc" << "" << 12 << 12 << 1 << 12 << "";
    // With cuv=0 the mesh still has its map1 set, only with no UVs in it; numbering() insists on
    // the set being there.
    QTest::newRow("no UVs asked for") << "polySphere" << "cuv=0" << 382 << 780 << 400 << 0 << "f0=0 1 21 20";
}

void tst_Primitives::numbering()
{
    QFETCH(QString, type);
    QFETCH(QString, attributes);
    QFETCH(int, vertices);
    QFETCH(int, edges);
    QFETCH(int, faces);
    QFETCH(int, uvs);
    QFETCH(QString, checks);
    const PolyMesh m = build(primitive(type, attributes));
    // The order matters: QVERIFY and QCOMPARE leave the function when they fail, so the single
    // checks run only on a consistent mesh of the expected size, and front() only once a UV set is
    // known to exist.
    QVERIFY(m.isConsistent());
    QCOMPARE(int(m.vertexCount()), vertices);
    QCOMPARE(int(m.edgeCount()), edges);
    QCOMPARE(int(m.faceCount()), faces);
    QCOMPARE(int(m.uvSets.size()), 1);
    QCOMPARE(QString::fromStdString(m.uvSets.front().name), QStringLiteral("map1"));
    QCOMPARE(int(m.uvSets.front().uvs.size() / 2), uvs);
    // Failures are gathered so that one run shows each wrong component of a row; a numbering
    // mistake seldom touches just one.
    QStringList failures;
    for (const QString &check : checks.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString failure = checkFailure(m, check.trimmed());
        if (!failure.isEmpty())
            failures.append(failure);
    }
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1String("; "))));
}

// A row pairs a mesh found in a scene file with the node attributes that should rebuild it. Rows
// with samePoints false compare the topology and leave the positions out. Two rows build the
// default sphere and need different names to be told apart.
void tst_Primitives::savedByMaya_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("saved");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<bool>("samePoints"); // not moved since
    QTest::addColumn<QString>("deleted"); // face ranges a deleteComponent took away since

    // Meshes Maya saved with a primitive's data inline: frozen copies, and
    // the intermediate shapes a later step keeps of its input.
    const QString robot = QStringLiteral("scenes/history/ruby-robot2/Robot2.mb");
    const QString boat = QStringLiteral("scenes/history/ruby-boat/RubyJohnsonBoat.mb");
    QTest::newRow("polyCube along z") << "scenes/inline-meshes.ma" << "polyShape" << "polyCube"
                                      << "ax=0,0,1 cuv=4" << true << "";
    QTest::newRow("polyPlane 1x1") << "scenes/textured/UsdExportUVTransforms/UsdExportUVTransforms.ma"
                                   << "MaterialPlaneTransformedShape" << "polyPlane" << "sw=1 sh=1 cuv=2" << true
                                   << "";
    QTest::newRow("polyCube sd 5") << robot << "polySurfaceShape2" << "polyCube" << "sd=5" << false << "";
    QTest::newRow("polyCube sh 2") << robot << "polySurfaceShape7" << "polyCube" << "sh=2" << false << "";
    QTest::newRow("polySphere defaults") << robot << "polySurfaceShape13" << "polySphere" << "" << true << "";
    QTest::newRow("polyCylinder caps 1") << robot << "polySurfaceShape17" << "polyCylinder" << "sc=1" << true << "";
    // A polyTorus .sh 5 with f[4:13] f[24:33] ... deleted: Maya keeps the
    // rest of the faces, vertices and edges in their order.
    QTest::newRow("polyTorus sh 5, half deleted") << robot << "polySurfaceShape19" << "polyTorus" << "sh=5" << true
                                                  << "4:13 24:33 44:53 64:73 84:93";
    QTest::newRow("polyPlane defaults") << boat << "pPlaneShape3" << "polyPlane" << "" << false << "";
    QTest::newRow("polyCube defaults") << boat << "pCubeShape2" << "polyCube" << "" << false << "";
    QTest::newRow("polySphere defaults, boat") << boat << "pSphereShape3" << "polySphere" << "" << false << "";
}

void tst_Primitives::savedByMaya()
{
    QFETCH(QString, path);
    QFETCH(QString, saved);
    QFETCH(QString, type);
    QFETCH(QString, attributes);
    QFETCH(bool, samePoints);
    QFETCH(QString, deleted);
    const QString file = TestSupport::sharedPath(path);
    // The scenes live outside the test, under a shared directory. A machine without them skips the
    // row and doesn't fail it.
    if (file.isEmpty() || !QFileInfo::exists(file))
        QSKIP(qPrintable(QStringLiteral("QMAYA_SHARED_DIR is unset or has no %1").arg(path)));
    const QByteArray bytes = TestSupport::readFile(file);
    // The file's extension picks the parser, and further down it decides whether there is text to
    // read UVs from.
    const bool binary = path.endsWith(QLatin1String(".mb"));
    MayaScene scene;
    std::string error;
    QVERIFY2(binary ? parseMayaBinary(bytes.constData(), size_t(bytes.size()), &scene, &error)
                    : parseMayaAscii(bytes.constData(), size_t(bytes.size()), &scene, &error),
             error.c_str());
    const SceneNode *shape = nullptr;
    // There is no break, so the last node of that name wins. The pointer goes into scene.nodes and
    // holds only as long as the scene isn't changed.
    for (const SceneNode &n : scene.nodes) {
        if (n.name == saved.toStdString())
            shape = &n;
    }
    QVERIFY(shape && shape->mesh);
    PolyMesh ours = build(primitive(type, attributes));
    const PolyMesh theirs = polyMeshFromInline(*shape->mesh);
    if (!deleted.isEmpty()) {
        // One flag per face of the full primitive, ranges inclusive: "4:13" clears ten. The five
        // ranges of the torus row clear 50 of its 5 * 20 = 100 faces.
        std::vector<char> keep(ours.faceCount(), 1);
        for (const QString &range : deleted.split(QLatin1Char(' '))) {
            const QStringList ends = range.split(QLatin1Char(':'));
            for (int f = ends.value(0).toInt(); f <= ends.value(1).toInt(); ++f)
                keep[size_t(f)] = 0;
        }
        // The faces go in a single call after all ranges are marked, because the ranges use the
        // numbers from before the deletion.
        keepFaces(&ours, keep);
    }
    // The topology is compared exactly and in order: the same edges with other numbers or
    // directions fail, since later steps in a history refer to components by number. Positions
    // come after it and get a tolerance.
    QCOMPARE(ours.vertexCount(), theirs.vertexCount());
    QCOMPARE(ours.edges, theirs.edges);
    QCOMPARE(ours.edgeSoft, theirs.edgeSoft);
    QCOMPARE(ours.faceStarts, theirs.faceStarts);
    QCOMPARE(ours.faceVertices, theirs.faceVertices);
    QCOMPARE(ours.faceEdges, theirs.faceEdges);
    if (samePoints) {
        for (size_t v = 0; v < ours.vertexCount(); ++v) {
            const Vec3 a = ours.point(v), b = theirs.point(v);
            QVERIFY2(length(a - b) < 1e-5, qPrintable(QStringLiteral("vertex %1").arg(v)));
        }
    }
    if (binary)
        return;
    // The readers keep no UVs yet: the saved ones straight from the text.
    QList<double> uvs;
    QList<int> corners;
    QVERIFY(savedUVs(bytes, saved, &uvs, &corners));
    // Both sides are flat lists of u and v, so the sizes are counts of numbers, and i / 2 in the
    // message names the UV.
    const UVSet &set = ours.uvSets.front();
    QCOMPARE(int(set.uvs.size()), uvs.size());
    for (int i = 0; i < uvs.size(); ++i)
        QVERIFY2(std::abs(set.uvs[size_t(i)] - uvs[i]) < 1e-6, qPrintable(QStringLiteral("uv %1").arg(i / 2)));
    QCOMPARE(QList<int>(set.cornerUVs.begin(), set.cornerUVs.end()), corners);
}

// Maya's OBJ exports of the history scenes hold primitives drawn straight
// from their nodes (pSphere1, pCylinder1 of Spaceceilinggun) or only turned,
// moved and united after other meshes (a polyTorus in Drafting Tools'
// pTorus2): their face loops, UV numbers and UVs are the primitive's, and
// their vertices keep their distances up to the transform's scale.
void tst_Primitives::exportedByMaya_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("group");
    QTest::addColumn<int>("firstVertex"); // of the primitive in the group
    QTest::addColumn<int>("firstUV");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<bool>("untweaked"); // no .pt on the shape

    // The offsets count from 0 over the whole file, as OBJ indices do apart from starting at 1.
    // With 45 and 121, a corner written 47/123 becomes vertex 1 and UV 1 of the torus.
    QTest::newRow("polyTorus sa 10 sh 12") << "scenes/history/kaden-draftingtools/Drafting Tools.obj" << "pTorus2"
                                           << 45 << 121 << "polyTorus" << "r=.7 sr=.2 sa=10 sh=12" << true;
    QTest::newRow("polySphere defaults") << "scenes/history/ballred95-spaceceilinggun/spaceceilinggun.obj"
                                         << "pSphere1" << 284 << 366 << "polySphere" << "" << true;
    // This shape was tweaked, so its distances no longer follow from the primitive; loops and UVs
    // are still compared.
    QTest::newRow("polyCylinder caps 1") << "scenes/history/ballred95-spaceceilinggun/spaceceilinggun.obj"
                                         << "pCylinder1" << 0 << 0 << "polyCylinder" << "sc=1 cuv=3" << false;
}

void tst_Primitives::exportedByMaya()
{
    QFETCH(QString, path);
    QFETCH(QString, group);
    QFETCH(int, firstVertex);
    QFETCH(int, firstUV);
    QFETCH(QString, type);
    QFETCH(QString, attributes);
    QFETCH(bool, untweaked);
    const QString file = TestSupport::sharedPath(path);
    if (file.isEmpty() || !QFileInfo::exists(file))
        QSKIP(qPrintable(QStringLiteral("QMAYA_SHARED_DIR is unset or has no %1").arg(path)));
    // Points and UVs are collected from the whole file, because OBJ faces index them across
    // groups; faces are kept only while the wanted group is current.
    QList<Vec3> points;
    QList<QList<double>> uvs;
    QList<QList<int>> loops, uvLoops;
    bool inGroup = false;
    for (const QByteArray &line : TestSupport::readFile(file).split('\n')) {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.value(0) == "v" && words.size() >= 4) {
            points.append({words[1].toDouble(), words[2].toDouble(), words[3].toDouble()});
        } else if (words.value(0) == "vt" && words.size() >= 3) {
            uvs.append({words[1].toDouble(), words[2].toDouble()});
        } else if (words.value(0) == "g") {
            // Each "g" line decides anew, by its first name only, so another group's line ends the
            // collecting.
            inGroup = words.value(1) == group.toUtf8();
        } else if (words.value(0) == "f" && inGroup) {
            QList<int> loop, uvLoop;
            for (int i = 1; i < words.size(); ++i) {
                // A corner is v/vt or v/vt/vn. If the UV is left out, value(1) is empty and reads
                // as 0, which ends up negative and matches no UV of ours.
                const QList<QByteArray> corner = words[i].split('/');
                loop.append(corner.value(0).toInt() - 1 - firstVertex);
                uvLoop.append(corner.value(1).toInt() - 1 - firstUV);
            }
            loops.append(loop);
            uvLoops.append(uvLoop);
        }
    }
    const PolyMesh m = build(primitive(type, attributes));
    const UVSet &set = m.uvSets.front();
    // The group may hold more faces than the primitive, from meshes united with it. Only its first
    // faceCount() faces are compared, so the primitive's have to come first. The size checks also
    // protect the indexing below.
    QVERIFY(loops.size() >= int(m.faceCount()));
    QVERIFY(points.size() >= firstVertex + int(m.vertexCount()) && uvs.size() >= firstUV + int(set.uvs.size() / 2));
    for (size_t f = 0; f < m.faceCount(); ++f) {
        QCOMPARE(loopOf(m, f), loops[int(f)]);
        QList<int> uvLoop;
        for (uint32_t k = m.faceBegin(f); k < m.faceEnd(f); ++k)
            uvLoop.append(set.cornerUVs[k]);
        QCOMPARE(uvLoop, uvLoops[int(f)]);
    }
    for (size_t i = 0; i < set.uvs.size() / 2; ++i) {
        const QList<double> theirs = uvs[firstUV + int(i)];
        QVERIFY2(std::abs(set.uvs[i * 2] - theirs[0]) < 2e-5 && std::abs(set.uvs[i * 2 + 1] - theirs[1]) < 2e-5,
                 qPrintable(QStringLiteral("uv %1: %2 %3").arg(i).arg(set.uvs[i * 2]).arg(set.uvs[i * 2 + 1])));
    }
    if (!untweaked)
        return;
    const auto theirs = [&](size_t v) { return points[firstVertex + int(v)]; };
    // Turning and moving keep distances, so one edge, from vertex 0 to 1, is enough to find the
    // scale, provided it is the same in all directions.
    const double scale = length(theirs(1) - theirs(0)) / length(m.point(1) - m.point(0));
    // Distances from a single vertex would let the others slide around it, so they are measured
    // from a second one as well: vertex 40 for the torus of 120 vertices, 127 for the sphere of
    // 382.
    for (size_t a : {size_t(0), m.vertexCount() / 3}) {
        for (size_t v = 0; v < m.vertexCount(); ++v) {
            const double ours = length(m.point(v) - m.point(a)) * scale;
            QVERIFY2(std::abs(ours - length(theirs(v) - theirs(a))) < 1e-4,
                     qPrintable(QStringLiteral("vertices %1 and %2").arg(a).arg(v)));
        }
    }
}

// cts_one_triangle.mb keeps a polyTweak Maya made on a polyCone (sa 20): its
// .tk[0] turns the cone over. Only with Maya's numbering (vertex i at
// (i + 1) * 18 degrees, z = -r sin, the apex last) does the turned base stay
// a circle; numbered one step off or the other way round it would not.
void tst_Primitives::coneTweakedAsSaved()
{
    const QString path = QStringLiteral("scenes/binary/cts_one_triangle.mb");
    const QString file = TestSupport::sharedPath(path);
    if (file.isEmpty() || !QFileInfo::exists(file))
        QSKIP(qPrintable(QStringLiteral("QMAYA_SHARED_DIR is unset or has no %1").arg(path)));
    const QByteArray bytes = TestSupport::readFile(file);
    MayaScene scene;
    std::string error;
    QVERIFY2(parseMayaBinary(bytes.constData(), size_t(bytes.size()), &scene, &error), error.c_str());
    const SceneNode *cone = nullptr, *tweak = nullptr;
    for (const SceneNode &n : scene.nodes) {
        if (n.name == "polyCone1")
            cone = &n;
        if (n.name == "polyTweak1")
            tweak = &n;
    }
    // The name gives the tweak node, and its tk[0] has to be present before its numbers are used.
    QVERIFY(cone && tweak && tweak->attribute("tk[0]"));
    const std::vector<double> &tk = tweak->attribute("tk[0]")->numbers;
    PolyMesh m = build(*cone);
    // Three numbers per vertex, 21 * 3 = 63. Both sizes are checked before the loop that indexes
    // by them.
    QCOMPARE(m.vertexCount(), size_t(21));
    QCOMPARE(tk.size(), size_t(63));
    for (size_t v = 0; v < 21; ++v)
        m.setPoint(v, m.point(v) + Vec3{tk[v * 3], tk[v * 3 + 1], tk[v * 3 + 2]});
    Vec3 centre;
    for (size_t v = 0; v < 20; ++v)
        centre = centre + m.point(v) * (1.0 / 20);
    // Starting from a huge lo and a zero hi, the first vertex sets both. The radius is taken in x
    // and z only, as the base lies across y.
    double lo = 1e300, hi = 0;
    for (size_t v = 0; v < 20; ++v) {
        const Vec3 d = m.point(v) - centre;
        lo = std::min(lo, std::hypot(d.x, d.z));
        hi = std::max(hi, std::hypot(d.x, d.z));
    }
    // The widest base vertex may be at most 2 per cent further out than the nearest. Offsets added
    // to the wrong vertices would pull the ring out of round.
    QVERIFY2(hi < lo * 1.02, qPrintable(QStringLiteral("base radius %1 to %2").arg(lo).arg(hi)));
    QVERIFY(m.point(20).y < centre.y); // the apex, turned under the base
}

// The Euler number tells the kinds of surface apart: 2 for a closed one without a hole, such as
// the cube's 8 - 12 + 6, 0 for one with a hole through it like the torus and the pipe, 1 for an
// open sheet like the plane and the disc. The helix is a tube closed at both ends, hence 2.
void tst_Primitives::wellFormed_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<int>("euler");  // vertices - edges + faces
    QTest::addColumn<bool>("closed"); // every edge between two faces
    QTest::addColumn<bool>("convex"); // every face turned away from the centre

    for (const char *a : {"", "sw=2", "sh=3", "sd=2", "sw=2 sh=2 sd=2", "sw=3 sh=1 sd=4", "sw=5 sh=4 sd=3 ax=1,0,0"})
        QTest::addRow("polyCube %s", a) << "polyCube" << a << 2 << true << true;
    for (const char *a : {"", "sa=3 sh=2", "sa=4 sh=3", "sa=7 sh=5 ax=0,0,1"})
        QTest::addRow("polySphere %s", a) << "polySphere" << a << 2 << true << true;
    for (const char *type : {"polyCylinder", "polyCone"}) {
        for (const char *a : {"", "sc=1", "sc=2", "sc=3 sh=2", "sa=3 sh=1", "sa=5 sh=4 sc=2", "ax=1,1,0 sh=3"})
            QTest::addRow("%s %s", type, a) << type << a << 2 << true << true;
    }
    for (const char *a : {"", "sw=1 sh=1", "sw=1 sh=4", "sw=3 sh=2"})
        QTest::addRow("polyPlane %s", a) << "polyPlane" << a << 1 << false << false;
    for (const char *a : {"", "sa=3 sh=3", "sa=5 sh=7 tw=30"})
        QTest::addRow("polyTorus %s", a) << "polyTorus" << a << 0 << true << false;
    for (const char *a : {"", "ns=3", "ns=5"})
        QTest::addRow("polyPyramid %s", a) << "polyPyramid" << a << 2 << true << true;
    for (const char *a : {"", "ns=4", "ns=9"})
        QTest::addRow("polyPrism %s", a) << "polyPrism" << a << 2 << true << true;
    for (const char *a : {"", "sa=3 sh=2"})
        QTest::addRow("polyPipe %s", a) << "polyPipe" << a << 0 << true << false;
    for (const char *a : {"", "prim=1", "prim=2", "prim=3"})
        QTest::addRow("polyPlatonic %s", a) << "polyPlatonic" << a << 2 << true << true;
    for (const char *a : {"", "sa=3 c=1 sco=4"})
        QTest::addRow("polyHelix %s", a) << "polyHelix" << a << 2 << true << false;
    QTest::newRow("polyDisc") << "polyDisc" << "" << 1 << false << false;
}

void tst_Primitives::wellFormed()
{
    QFETCH(QString, type);
    QFETCH(QString, attributes);
    QFETCH(int, euler);
    QFETCH(bool, closed);
    QFETCH(bool, convex);
    const SceneNode node = primitive(type, attributes);
    const PolyMesh m = build(node);
    QVERIFY(m.isConsistent());
    // The size worked out from the attributes alone has to be an upper bound on what the built
    // mesh takes, or a limit checked before building would mean nothing.
    QVERIFY(m.bytes() <= polyPrimitiveBytes(node));
    QCOMPARE(int(m.vertexCount()) - int(m.edgeCount()) + int(m.faceCount()), euler);
    // faceEdges has one entry per corner, so counting them tells how many faces meet at an edge.
    // In a closed mesh that is two for each; an open one may also have border edges with one. Zero
    // would be a stray edge, three a fold.
    std::vector<int> uses(m.edgeCount(), 0);
    for (uint32_t e : m.faceEdges)
        ++uses[e];
    // The set drops repeats, so its size equals the vertex count only if no vertex is left without
    // a face.
    std::set<uint32_t> used(m.faceVertices.begin(), m.faceVertices.end());
    QCOMPARE(used.size(), m.vertexCount());
    for (size_t e = 0; e < uses.size(); ++e)
        QVERIFY2(uses[e] == 2 || (!closed && uses[e] == 1), qPrintable(QStringLiteral("edge %1").arg(e)));
    if (convex) {
        // The average of the vertices lies inside a convex body, so each face's normal must point
        // away from it. A loop listed the wrong way round gives a negative product.
        Vec3 centre;
        for (size_t v = 0; v < m.vertexCount(); ++v)
            centre = centre + m.point(v) * (1.0 / m.vertexCount());
        for (size_t f = 0; f < m.faceCount(); ++f)
            QVERIFY2(dot(m.faceNormal(f), m.faceCentre(f) - centre) > 0, qPrintable(QStringLiteral("face %1").arg(f)));
    }
    const UVSet &uvs = m.uvSets.front();
    QCOMPARE(uvs.cornerUVs.size(), m.cornerCount());
    // A negative index would mark a corner without a UV, which a default primitive must not have.
    for (int32_t uv : uvs.cornerUVs)
        QVERIFY(uv >= 0);
}

void tst_Primitives::hostileCounts_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("key");
    // Each type is paired with each key, 7 * 5 = 35 rows, whether or not the primitive has such a
    // count; a key it ignores should simply leave both sizes equal.
    for (const char *type : {"polyCube", "polySphere", "polyCylinder", "polyCone", "polyPlane", "polyTorus", "polyPipe"}) {
        for (const char *key : {"sw", "sh", "sd", "sa", "sc"})
            QTest::addRow("%s .%s", type, key) << type << key;
    }
    QTest::newRow("polyPrism .ns") << "polyPrism" << "ns";
    QTest::newRow("polyHelix .sco") << "polyHelix" << "sco";
    QTest::newRow("polyHelix .c") << "polyHelix" << "c";
    QTest::newRow("polyDisc .sd") << "polyDisc" << "sd";
}

// A count of a billion is sized as the largest count kept, before any
// allocation, and a negative one builds the smallest primitive.
void tst_Primitives::hostileCounts()
{
    QFETCH(QString, type);
    QFETCH(QString, key);
    // Only the size is asked for with the large counts; nothing is built from them. Equal results
    // for 1e9 and 1e6 show that both are cut to the same limit, and the bound below is 2^37 bytes,
    // 128 GiB.
    const uint64_t huge = polyPrimitiveBytes(primitive(type, key + QLatin1String("=1e9")));
    const uint64_t capped = polyPrimitiveBytes(primitive(type, key + QLatin1String("=1e6")));
    QCOMPARE(huge, capped);
    QVERIFY(huge < (uint64_t(1) << 37));
    // The negative count is really built, and has to give a consistent mesh with at least one
    // face.
    const PolyMesh small = build(primitive(type, key + QLatin1String("=-5")));
    QVERIFY(small.isConsistent());
    QVERIFY(small.faceCount() > 0);
}

// The guiless main sets up a QCoreApplication, so the tests run without a display. The moc include
// has to follow the class, as Q_OBJECT is used in a .cpp file.
QTEST_GUILESS_MAIN(tst_Primitives)
#include "tst_primitives.moc"
