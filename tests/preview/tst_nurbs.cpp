// NURBS curves and surfaces: read from scenes, evaluated, lofted and cut
// into polygons, checked against the geometry they stand for and against
// Maya's own export of a lofted scene.

#include "mayapreview/evaluate/history.h"
#include "mayapreview/evaluate/sceneevaluator.h"
#include "mayapreview/geometry/nurbs.h"
#include "mayapreview/previewrenderer.h"

#include <QFile>
#include <QRect>
#include <QtTest>

#include <cmath>

using namespace MayaPreview;

namespace
{


// Takes ASCII text and binary content alike, because the length comes from the array and not from
// a terminating null. The error text stays local and is dropped, so a caller learns of a failure
// from the false result alone.
bool readText(const QByteArray &text, MayaScene *scene)
{
    std::string error;
    return readScene(text.constData(), size_t(text.size()), scene, &error, 1);
}

// Multiplies from the node upwards with each parent's matrix on the right, so the node's own
// transform applies first and its ancestors' after it. A shape adds nothing of its own but starts
// the walk, which lets callers pass a curve and get its transform's placement. A negative index
// returns the starting matrix as it is.
Mat4 worldOf(const MayaScene &scene, int node)
{
    Mat4 world;
    // Parents come from the scene data and could form a loop; the limit of 64 steps ends the walk
    // then, and also cuts a chain deeper than that.
    for (int depth = 0; node >= 0 && depth < 64; ++depth) {
        const SceneNode &n = scene.nodes[size_t(node)];
        if (n.type == "transform")
            world = world * localTransform(n, scene.radiansPerAngleUnit());
        // A node with several parents is instanced. Following the first parent picks one path, and
        // with it one of the possible placements.
        node = n.parents.empty() ? -1 : n.parents.front();
    }
    return world;
}

// A shape's geometry through its history, as the evaluator works it out.
struct Evaluated {
    // Holds neither curve nor mesh when the shape was not found, so tests check the pointer they
    // need before dereferencing it.
    ShapeValue value;
    // What the history reported about steps on the way to this shape; tests that expect a full
    // evaluation require it to be empty.
    std::vector<std::string> notes;
};

// Builds the link table and graph the history needs directly from the scene, without the scene
// evaluator or the renderer. The graph, driven values and history refer to locals here and to the
// scene, so the result is copied out before they go. An unknown shape name gives an empty result
// and not an error.
Evaluated evaluateShape(const MayaScene &scene, const std::string &shape)
{
    std::vector<SceneLink> links;
    // One list per node, indexed like scene.nodes; its entries are indices into links and name the
    // connections that arrive at that node.
    std::vector<std::vector<size_t>> incoming(scene.nodes.size());
    for (const Connection &c : scene.connections) {
        const int s = scene.findNode(c.sourceNode), d = scene.findNode(c.destinationNode);
        // A connection may name a node the scene does not hold. Dropping it here keeps the
        // negative index from being used as a subscript below.
        if (s < 0 || d < 0)
            continue;
        // The size before the push is the index the new link is about to get, so this line has to
        // stay ahead of the next one.
        incoming[size_t(d)].push_back(links.size());
        links.push_back({s, d, &c});
    }
    SceneGraph graph(scene, links, incoming);
    DrivenValues driven(graph, renderedFrame(scene));
    // Answers for one input plug whether geometry arrives there in world space, and with which
    // matrix. For loft1.ic[0] fed by circle0Shape.ws it walks from circle0Shape to its transform
    // and returns that placement; for circle0Shape.cr fed by circle0Maker.oc it returns false and
    // leaves the output alone.
    const auto matrixOf = [&](int node, const std::string &plug, Mat4 *out) {
        const SceneLink *link = graph.into(node, plug);
        // Comparing the first two characters accepts a plain ws as well as an indexed one such as
        // ws[0].
        if (!link || link->connection->sourceAttribute.compare(0, 2, "ws") != 0)
            return false;
        *out = worldOf(scene, link->source);
        return true;
    };
    // The last two callbacks stand in for whatever limits a caller may set: one always agrees and
    // the other does nothing, so neither stops a step in these tests.
    History history(graph, driven, scene.radiansPerAngleUnit(), matrixOf,
                    [](const SceneNode &, uint64_t) { return true; }, [](uint64_t) {});
    Evaluated e;
    const int node = scene.findNode(shape);
    if (node < 0)
        return e;
    // The output is worked out before the notes are fetched, so that notes made during this
    // evaluation can be among them.
    e.value = history.shapeOutput(node);
    e.notes = history.notesFor(node);
    return e;
}

// Writes a transform, an empty curve shape and the maker that feeds it, named name, nameShape and
// nameMaker, so several circles fit in one scene. The height sits on the transform: the curve
// evaluated by itself stays centred on the origin, and a consumer of its ws plug sees it raised.
// Seventeen significant digits carry a double through text unchanged.
QByteArray circleScene(const QByteArray &name, double radius, int sections, int degree, const QByteArray &normal,
                       double height = 0.0)
{
    return "createNode transform -n \"" + name + "\";\n\tsetAttr \".t\" -type \"double3\" 0 "
        + QByteArray::number(height, 'g', 17) + " 0;\ncreateNode nurbsCurve -n \"" + name + "Shape\" -p \"" + name
        + "\";\ncreateNode makeNurbCircle -n \"" + name + "Maker\";\n\tsetAttr \".nr\" -type \"double3\" " + normal
        + ";\n\tsetAttr \".r\" " + QByteArray::number(radius, 'g', 17) + ";\n\tsetAttr \".s\" "
        + QByteArray::number(sections) + ";\n\tsetAttr \".d\" " + QByteArray::number(degree)
        + ";\nconnectAttr \"" + name + "Maker.oc\" \"" + name + "Shape.cr\";\n";
}

// Removes the part of p that runs along the axis and measures the rest. The axis must have length
// 1 and pass through the origin: for p = (3, 7, 4) and the y axis, (3, 0, 4) remains and the
// distance is 5.
double distanceToAxis(const Vec3 &p, const Vec3 &axis)
{
    return length(p - axis * dot(p, axis));
}

// With QMAYA_SHARED_DIR unset the path starts at /scenes/, where opening is expected to fail, and
// the tests that use it then skip themselves.
QString sharedScene(const QString &relative)
{
    return qEnvironmentVariable("QMAYA_SHARED_DIR") + QLatin1String("/scenes/") + relative;
}

} // namespace

// Qt Test pairs each _data slot with the slot of the same name and runs the latter once per row.
// QFETCH finds a column by its name and type, so both must agree between the two.
class tst_Nurbs : public QObject
{
    Q_OBJECT

private slots:
    void linearCurve_data();
    void linearCurve();
    void circle_data();
    void circle();
    void tweakedCircle_data();
    void tweakedCircle();
    void loftedCylinder_data();
    void loftedCylinder();
    void againstExport_data();
    void againstExport();
    void binaryCurve();
    void drawnSurface_data();
    void drawnSurface();
    void hostile_data();
    void hostile();
};

// A degree-1 curve is its control polygon, each knot interval one edge.
void tst_Nurbs::linearCurve_data()
{
    QTest::addColumn<double>("u");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::newRow("start") << 0.0 << 0.0 << 0.0;
    // A quarter of the way from knot 0 to knot 1 is a quarter of the edge from (0, 0) to (2, 0),
    // hence x = 0.5.
    QTest::newRow("first edge") << 0.25 << 0.5 << 0.0;
    QTest::newRow("knot") << 1.0 << 2.0 << 0.0;
    QTest::newRow("second edge") << 1.5 << 2.0 << 1.5;
    QTest::newRow("knot of a long edge") << 2.0 << 2.0 << 3.0;
    // The last interval runs from knot 2 to knot 4, so u = 3 is its middle and gives the point
    // halfway between (2, 3) and (0, 3). Code that took knots to be one apart would already be at
    // the end.
    QTest::newRow("third edge") << 3.0 << 1.0 << 3.0;
    QTest::newRow("end") << 4.0 << 0.0 << 3.0;
    QTest::newRow("beyond the end, clamped") << 9.0 << 0.0 << 3.0;
    QTest::newRow("before the start, clamped") << -1.0 << 0.0 << 0.0;
}

// The inline data gives degree 1 and 3 spans, then 4 knots and 4 CVs. A degree-1 curve has as many
// knots as CVs in Maya's form, which leaves out the extra knot at each end that textbooks list.
void tst_Nurbs::linearCurve()
{
    QFETCH(double, u);
    QFETCH(double, x);
    QFETCH(double, y);
    // Knots 0 1 2 4: the last edge twice as long in parameter.
    const QByteArray text = "createNode transform -n \"c\";\ncreateNode nurbsCurve -n \"cShape\" -p \"c\";\n"
                            "\tsetAttr \".cc\" -type \"nurbsCurve\"\n\t\t1 3 0 no 3\n\t\t4 0 1 2 4\n\t\t4\n"
                            "\t\t0 0 0\n\t\t2 0 0\n\t\t2 3 0\n\t\t0 3 0\n\t\t;\n";
    MayaScene scene;
    QVERIFY(readText(text, &scene));
    const Evaluated e = evaluateShape(scene, "cShape");
    QVERIFY(e.value.curve);
    const Vec3 p = curvePoint(*e.value.curve, u);
    // Interpolating between CVs whose z is 0 brings in no rounding, so z is compared exactly while
    // x and y get a small margin.
    QVERIFY2(std::fabs(p.x - x) < 1e-12 && std::fabs(p.y - y) < 1e-12 && p.z == 0.0,
             qPrintable(QStringLiteral("(%1, %2) at %3").arg(p.x).arg(p.y).arg(u)));
}

void tst_Nurbs::circle_data()
{
    QTest::addColumn<double>("radius");
    QTest::addColumn<int>("sections");
    QTest::addColumn<int>("degree");
    QTest::addColumn<QByteArray>("normal");
    QTest::addColumn<double>("tolerance"); // of points between the knots, relative
    QTest::newRow("cubic, 8 sections, normal y") << 1.0 << 8 << 3 << QByteArray("0 1 0") << 0.01;
    QTest::newRow("cubic, 8 sections, default normal") << 2.5 << 8 << 3 << QByteArray("0 0 1") << 0.01;
    // Three sections bend the cubic far from a circle. Its CVs lie at 6 / (4 + 2 cos 120°) = 2
    // times the radius, and halfway between knots the curve comes in to 0.875 of the radius, which
    // is 12.5 % off and within the 20 % allowed.
    QTest::newRow("cubic, 3 sections") << 1.0 << 3 << 3 << QByteArray("1 0 0") << 0.2;
    QTest::newRow("cubic, 24 sections, slanted") << 4.0 << 24 << 3 << QByteArray("1 1 1") << 0.001;
    // The curve is a hexagon here. The middle of an edge lies at cos 30° = 0.866 of the radius,
    // 13.4 % inside the circle, so 0.14 just admits it.
    QTest::newRow("linear, 6 sections") << 1.0 << 6 << 1 << QByteArray("0 1 0") << 0.14;
}

// makeNurbCircle's curve passes through the radius at every knot, stays
// close to it between them, and lies in the plane across its normal.
void tst_Nurbs::circle()
{
    QFETCH(double, radius);
    QFETCH(int, sections);
    QFETCH(int, degree);
    QFETCH(QByteArray, normal);
    QFETCH(double, tolerance);
    MayaScene scene;
    QVERIFY(readText(circleScene("circle", radius, sections, degree, normal), &scene));
    const Evaluated e = evaluateShape(scene, "circleShape");
    QVERIFY(e.notes.empty());
    QVERIFY(e.value.curve);
    const NurbsCurve &c = *e.value.curve;
    QCOMPARE(c.form, NurbsForm::Periodic);
    // A periodic curve repeats its first CVs at the end, as many as its degree: 8 sections of
    // degree 3 give 11 CVs, and 6 sections of degree 1 give 7.
    QCOMPARE(int(c.cvs.size()), sections + degree);
    const QList<QByteArray> parts = normal.split(' ');
    const Vec3 axis = normalized(Vec3{parts[0].toDouble(), parts[1].toDouble(), parts[2].toDouble()});
    const std::pair<double, double> range = parameterRange(c.knots, c.degree, c.cvs.size());
    // The usable range covers one unit of parameter per section, which is what lets the loop below
    // step from knot to knot by whole numbers.
    QCOMPARE(range.second - range.first, double(sections));
    // Takes eight steps per section, both ends included. Eighths are exact in binary, so k % 8 ==
    // 0 lands on the knots themselves and the tight tolerance can be asked for there.
    for (int k = 0; k <= sections * 8; ++k) {
        const double u = range.first + k / 8.0;
        const Vec3 p = curvePoint(c, u);
        const double r = length(p);
        QVERIFY2(std::fabs(dot(p, axis)) < 1e-9 * radius, qPrintable(QStringLiteral("off the plane at %1").arg(u)));
        if (k % 8 == 0)
            QVERIFY2(std::fabs(r - radius) < 1e-9 * radius, qPrintable(QStringLiteral("radius %1 at knot %2").arg(r).arg(u)));
        else
            QVERIFY2(std::fabs(r - radius) < tolerance * radius, qPrintable(QStringLiteral("radius %1 at %2").arg(r).arg(u)));
    }
    // The seam and the first knots go round the normal counter-clockwise.
    const Vec3 a = curvePoint(c, range.first), b = curvePoint(c, range.first + 1.0);
    // One section turns by at most 120 degrees in these rows, less than half a turn, so the sign
    // of the cross product along the normal tells the direction without doubt.
    QVERIFY(dot(cross(a, b), axis) > 0.0);
}

void tst_Nurbs::tweakedCircle_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("count");
    // A cubic circle of 24 sections has 27 CVs, so this row writes 81 numbers in a single setAttr.
    QTest::newRow("every CV, more numbers than a plain value keeps") << 0 << 27;
    QTest::newRow("the first CV only") << 0 << 1;
    QTest::newRow("CVs in the middle") << 10 << 5;
}

// A curve's .cp tweaks move its CVs from where history put them; a
// periodic curve's repeated CVs follow the first ones, so it stays closed.
void tst_Nurbs::tweakedCircle()
{
    QFETCH(int, first);
    QFETCH(int, count);
    // The tweaks name circleShape in full, because circleMaker was created last and a relative .cp
    // would go to that node. The index range includes its end: first 10 and count 5 make
    // cp[10:14].
    QByteArray tweaks = "setAttr \"circleShape.tw\" yes;\nsetAttr \"circleShape.cp[" + QByteArray::number(first) + ':'
        + QByteArray::number(first + count - 1) + "]\" -type \"double3\"";
    for (int i = 0; i < count; ++i)
        tweaks += " 0 1 0";
    MayaScene scene;
    QVERIFY(readText(circleScene("circle", 1.0, 24, 3, "0 1 0") + tweaks + ";\n", &scene));
    const Evaluated e = evaluateShape(scene, "circleShape");
    QVERIFY(e.value.curve);
    const NurbsCurve &c = *e.value.curve;
    const std::pair<double, double> range = parameterRange(c.knots, c.degree, c.cvs.size());
    // Start and end of the range are the same point on a closed curve. They would part if a
    // repeated CV took its own tweak, or none, instead of following the first ones.
    QVERIFY(length(curvePoint(c, range.first) - curvePoint(c, range.second)) < 1e-12);
    for (size_t k = 0; k < c.cvs.size(); ++k) {
        // With 24 sections CVs 24, 25 and 26 repeat 0, 1 and 2. Tweaking the first CV therefore
        // moves two entries, 0 and 24.
        const int source = k >= 24 ? int(k) - 24 : int(k); // the CV a repeated one follows
        const bool moved = source >= first && source < first + count;
        // The comparison with 0.0 allows no rounding, since the fuzzy test behind QCOMPARE is
        // relative; an untouched CV has to stay exactly in the plane.
        QCOMPARE(c.cvs[k].y, moved ? 1.0 : 0.0);
    }
}

void tst_Nurbs::loftedCylinder_data()
{
    QTest::addColumn<int>("sections");
    QTest::addColumn<int>("curves");
    QTest::addColumn<int>("loftDegree");
    QTest::addColumn<int>("uNumber");
    QTest::addColumn<int>("vNumber");
    QTest::addColumn<int>("polygonType");
    QTest::addColumn<bool>("swapped");
    // Worked through: 8 sections of 3 segments make 24 vertices round, and one span of 3 segments
    // makes 4 rows, so 96 vertices and 72 quads. As triangles the same grid has 144 faces.
    QTest::newRow("two circles, quads") << 8 << 2 << 3 << 3 << 3 << 1 << true;
    QTest::newRow("two circles, not swapped") << 8 << 2 << 3 << 3 << 3 << 1 << false;
    QTest::newRow("two circles, triangles") << 8 << 2 << 3 << 3 << 3 << 0 << true;
    QTest::newRow("one segment each way") << 3 << 2 << 1 << 1 << 1 << 1 << true;
    QTest::newRow("three circles, linear") << 12 << 3 << 1 << 2 << 4 << 1 << true;
    // Four spans of 2 segments between five circles make 8 steps along and 9 rows of 24 vertices,
    // 216 in all.
    QTest::newRow("five circles, cubic") << 8 << 5 << 3 << 3 << 2 << 1 << true;
}

// Circles of one radius stacked up and lofted make a cylinder: every
// tessellated vertex lies on it (as close as the cubic circle follows its
// radius), its rows at the sections' heights, and the counts are those of
// a grid closed round the circles.
void tst_Nurbs::loftedCylinder()
{
    QFETCH(int, sections);
    QFETCH(int, curves);
    QFETCH(int, loftDegree);
    QFETCH(int, uNumber);
    QFETCH(int, vNumber);
    QFETCH(int, polygonType);
    QFETCH(bool, swapped);
    const double radius = 2.0;
    QByteArray text;
    for (int i = 0; i < curves; ++i)
        text += circleScene("circle" + QByteArray::number(i), radius, sections, 3, "0 1 0", 1.5 * i);
    // The .rsn switch exchanges the surface's two directions. With it on, the tessellator's u
    // count goes round the circles and its v count along the loft; with it off the roles change
    // places.
    text += "createNode loft -n \"loft1\";\n\tsetAttr \".u\" yes;\n\tsetAttr \".d\" " + QByteArray::number(loftDegree)
        + ";\n\tsetAttr \".rsn\" " + (swapped ? "yes" : "no") + ";\n";
    for (int i = 0; i < curves; ++i)
        text += "connectAttr \"circle" + QByteArray::number(i) + "Shape.ws\" \"loft1.ic[" + QByteArray::number(i)
            + "]\";\n";
    text += "createNode nurbsTessellate -n \"tess\";\n\tsetAttr \".f\" 2;\n\tsetAttr \".pt\" "
        + QByteArray::number(polygonType) + ";\n\tsetAttr \".un\" " + QByteArray::number(uNumber)
        + ";\n\tsetAttr \".vn\" " + QByteArray::number(vNumber)
        + ";\ncreateNode transform -n \"cyl\";\ncreateNode mesh -n \"cylShape\" -p \"cyl\";\n"
          "connectAttr \"loft1.os\" \"tess.is\";\nconnectAttr \"tess.op\" \"cylShape.i\";\n";
    MayaScene scene;
    QVERIFY(readText(text, &scene));
    const Evaluated e = evaluateShape(scene, "cylShape");
    QVERIFY2(e.notes.empty(), e.notes.empty() ? "" : e.notes.front().c_str());
    QVERIFY(e.value.mesh);
    const PolyMesh &mesh = *e.value.mesh;
    // Checked before any vertex or face is read, since the loops below index the mesh by its own
    // counts.
    QVERIFY(mesh.isConsistent());
    // Round the circles the surface is closed; along the loft it is open.
    const int round = sections * (swapped ? uNumber : vNumber);
    // The closed direction has as many vertices as segments, while the open one needs one row
    // more, hence along + 1 in the count below.
    const int along = (curves - 1) * (swapped ? vNumber : uNumber);
    QCOMPARE(int(mesh.vertexCount()), round * (along + 1));
    QCOMPARE(int(mesh.faceCount()), round * along * (polygonType == 0 ? 2 : 1));
    const double tolerance = sections <= 3 ? 0.2 : 0.01;
    for (size_t v = 0; v < mesh.vertexCount(); ++v) {
        const Vec3 p = mesh.point(v);
        QVERIFY2(std::fabs(distanceToAxis(p, {0, 1, 0}) - radius) < tolerance * radius,
                 qPrintable(QStringLiteral("vertex %1 at radius %2").arg(v).arg(distanceToAxis(p, {0, 1, 0}))));
        QVERIFY(p.y > -1e-6 && p.y < 1.5 * (curves - 1) + 1e-6);
    }
    // Maya's tessellator numbers the corners first: the first circle's
    // seam, then the last circle's (whichever way the loft runs, the
    // corners across the closed direction being one vertex).
    QVERIFY(std::fabs(mesh.point(0).y) < 1e-9);
    QVERIFY(std::fabs(mesh.point(1).y - 1.5 * (curves - 1)) < 1e-9);
    // The two seam vertices may differ in height alone. Adding the height back leaves a zero
    // vector when x and z agree, so the length test covers all three coordinates.
    QVERIFY(length(mesh.point(0) - mesh.point(1) + Vec3{0, 1.5 * (curves - 1), 0}) < 1e-9);
}

// Maya's exports of lofts tessellated by the general format: the hat's
// loftedSurfaceShape4 is nurbsTessellate4's mesh (24 x 18 quads, closed
// round) with nothing after it; the guitar's loftedSurfaceShape1 is
// nurbsTessellate1's (39 x 3 quads, open) with its seam merged, its ends
// closed and its vertices tweaked by number, so a vertex numbered
// elsewhere than Maya's is merged or moved wrongly.
void tst_Nurbs::againstExport_data()
{
    QTest::addColumn<QString>("scene");
    QTest::addColumn<QString>("exported");
    QTest::addColumn<QByteArray>("shape");
    QTest::addColumn<int>("group");   // the OBJ's run of `v` lines, from 0
    QTest::addColumn<int>("faces");
    QTest::addColumn<int>("exact");   // vertices expected within 1e-5
    QTest::addColumn<double>("worst");

    // Between the seven circles Maya's loft ends its cubic with other
    // tangents than the natural spline's, which moves the brim's rows a
    // little; the guitar's two curves make a linear loft, exact throughout.
    QTest::newRow("hat") << "history/kaden-hat/Hat.ma" << "history/kaden-hat/Hat.obj"
                         << QByteArray("loftedSurfaceShape4") << 1 << 432 << 7 * 24 << 0.06;
    // The numbers follow from the steps: 39 x 3 quads and the 2 end faces make 119 faces, and 40 x
    // 4 vertices less the 4 merged along the seam make 156, each of them expected to match.
    QTest::newRow("guitar") << "history/kaden-guitar/guitarVer2.ma" << "history/kaden-guitar/GuitarVer2.obj"
                            << QByteArray("loftedSurfaceShape1") << 0 << 119 << 156 << 1e-5;
}

void tst_Nurbs::againstExport()
{
    QFETCH(QString, scene);
    QFETCH(QString, exported);
    QFETCH(QByteArray, shape);
    QFETCH(int, group);
    QFETCH(int, faces);
    QFETCH(int, exact);
    QFETCH(double, worst);
    QFile ma(sharedScene(scene)), obj(sharedScene(exported));
    if (!ma.open(QIODevice::ReadOnly) || !obj.open(QIODevice::ReadOnly))
        QSKIP("the shared history scenes (../shared/scenes/history) are not beside the source tree");
    MayaScene maya;
    QVERIFY(readText(ma.readAll(), &maya));
    const Evaluated e = evaluateShape(maya, shape.toStdString());
    QVERIFY(e.notes.empty());
    QVERIFY(e.value.mesh);
    std::vector<Vec3> expected;
    std::vector<std::vector<uint32_t>> expectedFaces; // sorted corners
    // OBJ corner numbers start at 1 and run on through the whole file. Subtracting 1 and the
    // points of earlier runs makes them local: with 8 points before this run, corner 9 becomes
    // vertex 0.
    size_t pointsBefore = 0;
    int run = -1;
    bool inPoints = false;
    for (const QByteArray &line : obj.readAll().split('\n')) {
        const bool point = line.startsWith("v ");
        // The first v line after a line of another kind opens a new run, so the vt, vn and f lines
        // between two objects are what separates their points.
        if (point && !inPoints)
            ++run;
        inPoints = point;
        if (point && run < group)
            ++pointsBefore;
        if (point && run == group) {
            const QList<QByteArray> f = line.simplified().split(' ');
            expected.push_back({f[1].toDouble(), f[2].toDouble(), f[3].toDouble()});
        }
        // Faces carry no object number; they belong to the run of points read last, which is still
        // current until the next v line.
        if (line.startsWith("f ") && run == group) {
            std::vector<uint32_t> corners;
            for (const QByteArray &item : line.simplified().split(' ').mid(1))
                corners.push_back(uint32_t(item.split('/').front().toUInt() - 1 - pointsBefore));
            std::sort(corners.begin(), corners.end());
            expectedFaces.push_back(corners);
        }
    }
    const PolyMesh &mesh = *e.value.mesh;
    // Equal counts have to be established first, because the loop below uses one index for both
    // lists.
    QCOMPARE(mesh.vertexCount(), expected.size());
    QCOMPARE(int(mesh.faceCount()), faces);
    // Vertex k is Maya's vertex k.
    double far = 0.0;
    // Counted and compared for equality, so a change that brings more vertices within 1e-5 shows
    // up here as well as one that loses some.
    int near = 0;
    for (size_t v = 0; v < expected.size(); ++v) {
        const double d = length(mesh.point(v) - expected[v]);
        far = std::max(far, d);
        near += d < 1e-5;
    }
    QCOMPARE(near, exact);
    QVERIFY2(far < worst, qPrintable(QStringLiteral("a vertex %1 away from Maya's").arg(far)));
    // Face f has Maya's face f's corners (each may start at another one).
    QCOMPARE(mesh.faceCount(), expectedFaces.size());
    // Sorting both sides compares which vertices a face has and leaves out their order, and so its
    // winding.
    for (size_t f = 0; f < expectedFaces.size(); ++f) {
        std::vector<uint32_t> corners(mesh.faceVertices.begin() + mesh.faceBegin(f),
                                      mesh.faceVertices.begin() + mesh.faceEnd(f));
        std::sort(corners.begin(), corners.end());
        QVERIFY2(corners == expectedFaces[f], qPrintable(QStringLiteral("face %1").arg(f)));
    }
}

// An orthographic camera at z = 20 looking down -z, 10 units across.
const QByteArray OrthoCamera = "createNode transform -n \"cam\";\n\tsetAttr \".t\" -type \"double3\" 0 0 20 ;\n"
                               "createNode camera -n \"camShape\" -p \"cam\";\n\tsetAttr \".o\" yes;\n"
                               "\tsetAttr \".ow\" 10;\n";
// With the camera 10 units across, 200 pixels give 20 pixels a unit, and the 100 rows then show 5
// units of height.
const int PictureWidth = 200;
const int PictureHeight = 100;

// A cylinder of radius 2 round the y axis from y = -1.5 to 1.5 as NURBS
// surface data: u across the two rims (degree 1), v round them (a periodic
// cubic whose CVs lie where Maya's circle puts them, on the knots at
// radius 2 every 45 degrees from the x axis on).
QByteArray cylinderSurface(const QByteArray &extra)
{
    // At a knot a uniform cubic weighs three neighbouring CVs 1, 4 and 1 over 6. CVs on a circle
    // of radius R, 45 degrees apart, thus meet at R (4 + 2 cos 45°) / 6; solved for radius 2 that
    // puts them at about 2.216.
    const double radius = 2.0, cvRadius = 6.0 * radius / (4.0 + 2.0 * std::cos(Pi / 4));
    QByteArray cvs;
    for (int row = 0; row < 2; ++row) {
        for (int k = 0; k < 11; ++k) {
            // The curve's start is governed by CVs 0, 1 and 2, so starting one step back puts the
            // middle one, and with it the first knot, on the x axis. CVs 8 to 10 repeat 0 to 2 and
            // close the ring.
            const double angle = (k - 1) * Pi / 4;
            cvs += "\t\t" + QByteArray::number(cvRadius * std::cos(angle), 'g', 17) + ' ' + (row ? "1.5" : "-1.5") + ' '
                + QByteArray::number(-cvRadius * std::sin(angle), 'g', 17) + '\n';
        }
    }
    // The lines in extra stand after the shape's createNode and before any other node, so relative
    // attributes in them apply to the surface. The data that follows has 2 x 11 = 22 CVs, those
    // round the rim varying fastest.
    return OrthoCamera + "createNode transform -n \"cyl\";\ncreateNode nurbsSurface -n \"cylShape\" -p \"cyl\";\n"
        + extra
        + "\tsetAttr \".cc\" -type \"nurbsSurface\"\n\t\t1 3 0 2 no\n\t\t2 0 1\n"
          "\t\t13 -2 -1 0 1 2 3 4 5 6 7 8 9 10\n\n\t\t22\n"
        + cvs + "\t\t;\n";
}

// A Maya 2020 binary scene holds a circle's curve data (NRBC): a unit
// circle, through radius 1 at each of its eight knots.
void tst_Nurbs::binaryCurve()
{
    QFile mb(sharedScene("binary-2020.mb"));
    if (!mb.open(QIODevice::ReadOnly))
        QSKIP("the shared binary scene (../shared/scenes/binary-2020.mb) is not beside the source tree");
    MayaScene scene;
    QVERIFY(readText(mb.readAll(), &scene));
    int curves = 0;
    for (const SceneNode &n : scene.nodes) {
        if (n.type != "nurbsCurve" || !n.nurbs)
            continue;
        ++curves;
        const NurbsCurve c = curveFromData(*n.nurbs);
        QVERIFY(isUsable(c));
        QCOMPARE(c.form, NurbsForm::Periodic);
        QCOMPARE(int(c.cvs.size()), 11);
        // Whole steps are exact in a double, so this visits nine parameters, 0 to 8, the last
        // being the seam again.
        for (double u = 0.0; u <= 8.0; u += 1.0)
            QVERIFY(std::fabs(length(curvePoint(c, u)) - 1.0) < 1e-6);
    }
    // Guards the loop above: without it a scene whose curve data was not read would pass with
    // nothing checked.
    QCOMPARE(curves, 1);
}

// The attribute lines follow the maker's createNode and so apply to the maker. The shape has no
// data of its own and gets its surface through the connection.
QByteArray primitiveSurface(const QByteArray &type, const QByteArray &attributes)
{
    return OrthoCamera + "createNode transform -n \"prim\";\ncreateNode nurbsSurface -n \"primShape\" -p \"prim\";\n"
        + "createNode " + type + " -n \"maker\";\n" + attributes
        + "connectAttr \"maker.os\" \"primShape.cr\";\n";
}

void tst_Nurbs::drawnSurface_data()
{
    QTest::addColumn<QByteArray>("scene");
    QTest::addColumn<QRect>("expected");
    // 20 pixels a unit round the picture's centre (100, 50).
    const QRect cylinder(QPoint(60, 20), QPoint(139, 79));
    // A width of 4 units is 80 pixels and a height of 3 is 60. QRect built from two corners
    // includes both, hence 60 to 139 and 20 to 79.
    QTest::newRow("surface data, renderer's default") << cylinderSurface(QByteArray()) << cylinder;
    // Even one segment per span reaches the full width, because knots lie at 0 and 180 degrees,
    // exactly at x = 2 and x = -2.
    QTest::newRow("surface data, one segment per span")
        << cylinderSurface("\tsetAttr \".uet\" yes;\n\tsetAttr \".nu\" 1;\n\tsetAttr \".nv\" 1;\n") << cylinder;
    QTest::newRow("surface data, many per span")
        << cylinderSurface("\tsetAttr \".uet\" yes;\n\tsetAttr \".nu\" 2;\n\tsetAttr \".nv\" 12;\n") << cylinder;
    // Counts beyond reason, huge in one direction and negative in the other, must still end in the
    // same outline.
    QTest::newRow("surface data, hostile numbers")
        << cylinderSurface("\tsetAttr \".uet\" yes;\n\tsetAttr \".nu\" 1e9;\n\tsetAttr \".nv\" -7;\n") << cylinder;
    QTest::newRow("makeNurbSphere")
        << primitiveSurface("makeNurbSphere", "\tsetAttr \".r\" 2;\n") << QRect(QPoint(60, 10), QPoint(139, 89));
    QTest::newRow("makeNurbSphere, 16 sections 8 spans")
        << primitiveSurface("makeNurbSphere", "\tsetAttr \".r\" 2;\n\tsetAttr \".s\" 16;\n\tsetAttr \".nsp\" 8;\n")
        << QRect(QPoint(60, 10), QPoint(139, 89));
    // The height is given as a ratio to the radius: 1.5 times 2 is 3 units, the same cylinder as
    // the inline data.
    QTest::newRow("makeNurbCylinder")
        << primitiveSurface("makeNurbCylinder", "\tsetAttr \".r\" 2;\n\tsetAttr \".hr\" 1.5;\n") << cylinder;
    QTest::newRow("makeNurbCylinder, 3 spans of degree 1")
        << primitiveSurface("makeNurbCylinder", "\tsetAttr \".r\" 2;\n\tsetAttr \".hr\" 1.5;\n\tsetAttr \".nsp\" 3;\n"
                                                "\tsetAttr \".d\" 1;\n")
        << cylinder;
    // Width 4 with a length ratio of 0.5 makes the plane 2 units high, 40 pixels, so rows 30 to
    // 69.
    QTest::newRow("makeNurbPlane facing the camera")
        << primitiveSurface("makeNurbPlane", "\tsetAttr \".ax\" -type \"double3\" 0 0 1;\n\tsetAttr \".w\" 4;\n"
                                             "\tsetAttr \".lr\" 0.5;\n\tsetAttr \".u\" 3;\n")
        << QRect(QPoint(60, 30), QPoint(139, 69));
}

// A surface seen from the front fills the outline of its width and
// height, solid inside.
void tst_Nurbs::drawnSurface()
{
    QFETCH(QByteArray, scene);
    QFETCH(QRect, expected);
    RenderSettings settings;
    settings.width = PictureWidth;
    settings.height = PictureHeight;
    Image image;
    std::vector<std::string> warnings;
    std::string error;
    QVERIFY2(renderScene(scene.constData(), size_t(scene.size()), settings, &image, &warnings, &error), error.c_str());
    // Warnings on other matters are let through; one that names a shape or finds nothing to draw
    // means the surface was not handled.
    for (const std::string &w : warnings)
        QVERIFY2(w.find("nothing to draw") == std::string::npos && w.find("Shape") == std::string::npos, w.c_str());
    // The bounds start inside out, so the first covered pixel sets all four, and right stays -1
    // when there is none.
    int left = image.width, right = -1, top = image.height, bottom = -1;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if ((image.pixel(x, y) >> 24) == 0)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    QVERIFY2(right >= 0, "nothing drawn");
    // One pixel of slack on each side allows for an outline that falls on a pixel border.
    QVERIFY2(std::abs(left - expected.left()) <= 1 && std::abs(right - expected.right()) <= 1
                 && std::abs(top - expected.top()) <= 1 && std::abs(bottom - expected.bottom()) <= 1,
             qPrintable(QStringLiteral("drawn over x %1..%2, y %3..%4").arg(left).arg(right).arg(top).arg(bottom)));
    // Solid inside: the middle row is covered from edge to edge.
    for (int x = left + 1; x < right; ++x)
        QVERIFY2((image.pixel(x, 50) >> 24) != 0, qPrintable(QStringLiteral("gap at x %1").arg(x)));
}

void tst_Nurbs::hostile_data()
{
    QTest::addColumn<QByteArray>("scene");
    QTest::addColumn<QByteArray>("warning");
    const QByteArray curveShape = "createNode transform -n \"c\";\ncreateNode nurbsCurve -n \"cShape\" -p \"c\";\n";
    QTest::newRow("curve of degree 1e9")
        << curveShape + "\tsetAttr \".cc\" -type \"nurbsCurve\" 1000000000 1 0 no 3 3 0 1 2 2 0 0 0 1 0 0;\n"
        << QByteArray("curve data of \"cShape\" not read");
    QTest::newRow("curve knot count beyond the data")
        << curveShape + "\tsetAttr \".cc\" -type \"nurbsCurve\" 1 1 0 no 3 4000000000 0 1 2 0 0 0 1 0 0;\n"
        << QByteArray("curve data of \"cShape\" not read");
    // Two CVs of degree 1 need two knots; three are given.
    QTest::newRow("curve knots not matching its CVs")
        << curveShape + "\tsetAttr \".cc\" -type \"nurbsCurve\" 3 1 0 no 3 2 0 1 2 0 0 0 1 0 0;\n"
        << QByteArray("curve data of \"cShape\" not read");
    QTest::newRow("curve knots descending")
        << curveShape + "\tsetAttr \".cc\" -type \"nurbsCurve\" 1 1 0 no 3 2 1 0 2 0 0 0 1 0 0;\n"
        << QByteArray("curve data of \"cShape\" not read");
    const QByteArray surfaceShape = "createNode transform -n \"s\";\ncreateNode nurbsSurface -n \"sShape\" -p \"s\";\n";
    // Three knots by two call for 3 x 2 = 6 CVs at degree 1, but the data holds 4.
    QTest::newRow("surface knot counts not matching its CVs")
        << surfaceShape + "\tsetAttr \".cc\" -type \"nurbsSurface\" 1 1 0 0 no 3 0 1 2 2 0 1 4 0 0 0 1 0 0 0 1 0 1 1 0;\n"
        << QByteArray("NURBS surface data of \"sShape\" not read");
    // The CV count of 4 fits the knots, yet the numbers for the fourth CV are absent, so the end
    // of the data has to be noticed.
    QTest::newRow("surface CVs short")
        << surfaceShape + "\tsetAttr \".cc\" -type \"nurbsSurface\" 1 1 0 0 no 2 0 1 2 0 1 4 0 0 0 1 0 0 0 1 0;\n"
        << QByteArray("NURBS surface data of \"sShape\" not read");
    QTest::newRow("surface of degree 1e9")
        << surfaceShape + "\tsetAttr \".cc\" -type \"nurbsSurface\" 1e9 1 0 0 no 2 0 1 2 0 1 4 0 0 0 1 0 0 0 1 0 1 1 0;\n"
        << QByteArray("NURBS surface data of \"sShape\" not read");
    const QByteArray lofted = "createNode loft -n \"loft1\";\ncreateNode nurbsTessellate -n \"tess\";\n"
                              "createNode transform -n \"m\";\ncreateNode mesh -n \"mShape\" -p \"m\";\n"
                              "connectAttr \"loft1.os\" \"tess.is\";\nconnectAttr \"tess.op\" \"mShape.i\";\n";
    // The second setAttr replaces the count of 8 written by circleScene. The note is expected
    // under mShape, the shape being evaluated, although the refused step lies two nodes further
    // up.
    QTest::newRow("circle of 1e9 sections")
        << circleScene("a", 1.0, 8, 3, "0 1 0") + circleScene("b", 1.0, 8, 3, "0 1 0", 1.0)
            + "setAttr \"bMaker.s\" 1e9;\n" + lofted
            + "connectAttr \"aShape.ws\" \"loft1.ic[0]\";\nconnectAttr \"bShape.ws\" \"loft1.ic[1]\";\n"
        << QByteArray("makeNurbCircle on mShape");
    QTest::newRow("loft of circles of different sections")
        << circleScene("a", 1.0, 8, 3, "0 1 0") + circleScene("b", 1.0, 9, 3, "0 1 0", 1.0) + lofted
            + "connectAttr \"aShape.ws\" \"loft1.ic[0]\";\nconnectAttr \"bShape.ws\" \"loft1.ic[1]\";\n"
        << QByteArray("history not evaluated: loft on mShape (curves of differing degree or knots)");
    QTest::newRow("loft of one curve")
        << circleScene("a", 1.0, 8, 3, "0 1 0") + lofted + "connectAttr \"aShape.ws\" \"loft1.ic[0]\";\n"
        << QByteArray("history not evaluated: loft on mShape (fewer than two curves)");
}

// Data that cannot be a curve or surface, and steps that cannot be made,
// are named in a warning; the rest of the scene still draws.
void tst_Nurbs::hostile()
{
    QFETCH(QByteArray, scene);
    QFETCH(QByteArray, warning);
    // The added cube is the sound geometry in the scene, so covered pixels show that the refused
    // item did not take the rest of the picture with it.
    const QByteArray text = scene + "createNode transform -n \"box\";\ncreateNode mesh -n \"boxShape\" -p \"box\";\n"
                                    "createNode polyCube -n \"boxMaker\";\nconnectAttr \"boxMaker.out\" \"boxShape.i\";\n";
    RenderSettings settings;
    settings.width = 64;
    settings.height = 48;
    Image image;
    std::vector<std::string> warnings;
    std::string error;
    QVERIFY2(renderScene(text.constData(), size_t(text.size()), settings, &image, &warnings, &error), error.c_str());
    bool found = false;
    for (const std::string &w : warnings)
        found = found || w.find(warning.constData()) != std::string::npos;
    std::string all;
    for (const std::string &w : warnings)
        all += w + "; ";
    QVERIFY2(found, all.c_str());
    int covered = 0;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x)
            covered += (image.pixel(x, y) >> 24) != 0;
    }
    QVERIFY(covered > 0);
}

// Runs on QCoreApplication, so no display is needed. The moc output is included after it because
// the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(tst_Nurbs)
#include "tst_nurbs.moc"
