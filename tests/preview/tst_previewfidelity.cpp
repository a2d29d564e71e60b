// Pictures the preview renderer must draw as Maya's renderer would: colours
// by shading group per face and per instance, smooth shading, the scene's
// lights, emission, transforms through history and offset parent matrices,
// visibility as Maya computes it and animation at the rendered frame. Each
// scene is built here so that its correct picture follows from its numbers.

#include "mayapreview/previewrenderer.h"

#include <QColor>
#include <QRect>
#include <QVector3D>
#include <QtTest>

#include <cmath>

using namespace MayaPreview;

namespace
{

// The picture is twice as wide as high. project() divides the half width by this ratio, so a world
// unit covers the same number of pixels both ways, about 9.72 at z = 0. The centre falls on the
// corner between pixels, at (100, 50).
const int Width = 200;
const int Height = 100;
// Tangent of half the horizontal angle of view. The 35 must agree with the focal length in
// FrontCamera. The film back is not written in the scene, so the expected positions rest on the
// renderer taking 36 mm for it.
const double HalfWidth = 18.0 / 35.0; // 36 mm film back, 35 mm lens
// Must equal the z of the camera's translation in FrontCamera, or project() and the renderer
// disagree about every point.
const double CameraZ = 20.0;

// A camera at (0, 0, 20) looking down -Z.
const QByteArray FrontCamera = "createNode transform -n \"cam\";\n\tsetAttr \".t\" -type \"double3\" 0 0 20 ;\n"
                               "createNode camera -n \"camShape\" -p \"cam\";\n\tsetAttr \".fl\" 35;\n";

// A unit cube as three nodes: the transform carries the name itself, with "Shape" and "Maker"
// added for the mesh and the polyCube. A following setAttr without a select would reach the
// polyCube, which is why callers write "select -ne" before setting anything on the shape.
QByteArray cube(const QByteArray &name, const QByteArray &attributes = QByteArray())
{
    // A setAttr applies to the node created last, so the attributes have to come between the
    // transform and the mesh. Put any later, a translation or scale would land on the shape or its
    // maker and the cube would not move.
    return "createNode transform -n \"" + name + "\";\n" + attributes + "createNode mesh -n \"" + name
        + "Shape\" -p \"" + name + "\";\ncreateNode polyCube -n \"" + name + "Maker\";\nconnectAttr \"" + name
        + "Maker.out\" \"" + name + "Shape.i\";\n";
}

// A lambert and its shading group, named after the colour. A lambert's
// diffuse is 1, so that its colour shows as set.
QByteArray group(const QByteArray &name, const QByteArray &color, const QByteArray &type = "lambert",
                 const QByteArray &attribute = ".c")
{
    // usdPreviewSurface's specular workflow, its specular colour left
    // black, keeps the default highlight off the colour.
    const QByteArray diffuse = type == "lambert" ? "\tsetAttr \".dc\" 1;\n"
        : type.endsWith("sdPreviewSurface")   ? "\tsetAttr \".usw\" 1;\n"
                                              : "";
    // The suffix test above leaves out the first letter because it differs in case:
    // "usdPreviewSurface" and "pxrUsdPreviewSurface" both end in "sdPreviewSurface". Both setAttr
    // statements must precede the shadingEngine, which becomes the current node. A caller that
    // wants to set more on the material has to select it again.
    return "createNode " + type + " -n \"" + name + "Mat\";\n" + diffuse + "\tsetAttr \"" + attribute
        + "\" -type \"float3\" " + color + " ;\ncreateNode shadingEngine -n \"" + name + "\";\nconnectAttr \"" + name + "Mat.oc\" \"" + name
        + ".ss\";\n";
}

// The source plug comes first and the destination second. Both are written as given, so a caller
// with several nodes of one name has to pass a path.
QByteArray connectAttr(const QByteArray &from, const QByteArray &to)
{
    return "connectAttr \"" + from + "\" \"" + to + "\";\n";
}

// Two unit-high quads facing the camera: face 0 over x in [-3, -1], face 1
// over x in [1, 3].
const QByteArray TwoQuads = "createNode transform -n \"q\";\ncreateNode mesh -n \"qShape\" -p \"q\";\n"
                            "\tsetAttr -s 8 \".vt[0:7]\" -3 -1 0 -1 -1 0 -1 1 0 -3 1 0 1 -1 0 3 -1 0 3 1 0 1 1 0;\n"
                            "\tsetAttr -s 8 \".ed[0:7]\" 0 1 0 1 2 0 2 3 0 3 0 0 4 5 0 5 6 0 6 7 0 7 4 0;\n"
                            "\tsetAttr -s 2 \".fc[0:1]\" -type \"polyFaces\" f 4 0 1 2 3 f 4 4 5 6 7;\n";

// Renders at the fixed size project() assumes and leaves the other settings at their defaults, the
// frame among them. On failure the renderer's message goes to the test log and the false result
// fails the caller's QVERIFY.
bool draw(const QByteArray &scene, Image *image, std::vector<std::string> *warnings = nullptr)
{
    RenderSettings settings;
    settings.width = Width;
    settings.height = Height;
    std::string error;
    // The length is passed along with the pointer. The warnings may be null, which is what most
    // tests pass by leaving the argument out.
    const bool ok = renderScene(scene.constData(), size_t(scene.size()), settings, image, warnings, &error);
    if (!ok)
        qWarning("%s", error.c_str());
    return ok;
}

QPointF project(const QVector3D &p)
{
    const double distance = CameraZ - p.z();
    const double ndcX = p.x() / (distance * HalfWidth);
    // The half height of the view is the half width over the aspect ratio of 2. The cast keeps
    // that ratio from being an integer division, which would go wrong for sizes that do not divide
    // evenly.
    const double ndcY = p.y() / (distance * HalfWidth / (double(Width) / Height));
    // Normalised coordinates run from -1 to 1 with y upwards, while rows count downwards, hence
    // the minus sign for y.
    return QPointF((ndcX * 0.5 + 0.5) * Width, (0.5 - ndcY * 0.5) * Height);
}

// Bounds of the projected points. For a flat-sided convex shape its corners are enough, since
// perspective keeps straight edges straight.
QRectF projectedBox(const QVector<QVector3D> &points)
{
    // The limits start inside out so that the first point replaces all four. An empty list leaves
    // them so, with left far beyond right, and matches nothing the renderer draws.
    double left = 1e9, right = -1e9, top = 1e9, bottom = -1e9;
    for (const QVector3D &p : points) {
        const QPointF s = project(p);
        left = std::min(left, s.x());
        right = std::max(right, s.x());
        top = std::min(top, s.y());
        bottom = std::max(bottom, s.y());
    }
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

QVector<QVector3D> boxCorners(const QVector3D &lo, const QVector3D &hi)
{
    QVector<QVector3D> corners;
    // The three bits of c choose between the low and high side of x, y and z. For example c = 5,
    // binary 101, gives high x, low y and high z.
    for (int c = 0; c < 8; ++c)
        corners.append(QVector3D((c & 1) ? hi.x() : lo.x(), (c & 2) ? hi.y() : lo.y(), (c & 4) ? hi.z() : lo.z()));
    return corners;
}

// The smallest rectangle around the pixels whose alpha is not 0. An unlit black surface counts as
// drawn, because colour plays no part here.
QRect coverage(const Image &image)
{
    // Started beyond the opposite borders, so that right stays at -1 exactly when no pixel is
    // covered.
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
    // A QRect built from two points includes both, so right() and bottom() are the last covered
    // column and row. An empty picture gives a null rectangle, which matches() refuses.
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// Compares pixel indices with exact edges. An edge at 109.72 falls in pixel 109, so 108 to 110
// pass. The pixel of tolerance is needed when an edge falls on a pixel border: a right edge at
// exactly 120 leaves 119 as the last covered column.
bool matches(const QRect &drawn, const QRectF &expected)
{
    return !drawn.isNull() && std::abs(drawn.left() - std::floor(expected.left())) <= 1
        && std::abs(drawn.right() - std::floor(expected.right())) <= 1
        && std::abs(drawn.top() - std::floor(expected.top())) <= 1
        && std::abs(drawn.bottom() - std::floor(expected.bottom())) <= 1;
}

// Callers also pass the QRect from coverage(), which converts to QRectF. QRectF::right() is the
// left plus the width, so for the drawn rectangle the printed right and bottom are one more than
// the last covered pixel.
QString describe(const QRectF &r)
{
    return QStringLiteral("(%1,%2)-(%3,%4)").arg(r.left()).arg(r.top()).arg(r.right()).arg(r.bottom());
}

// Reads the pixel that contains the point. There is no bounds check here, so the point has to
// project inside the picture.
QColor colorAt(const Image &image, const QPointF &p)
{
    // The pixel is packed as alpha, red, green and blue from the top byte down. Truncating the
    // position picks the pixel it lies in: column 80.56 reads pixel 80.
    const uint32_t c = image.pixel(int(p.x()), int(p.y()));
    return QColor(int((c >> 16) & 0xff), int((c >> 8) & 0xff), int(c & 0xff), int(c >> 24));
}

// The colour channels may differ by the tolerance, since a value such as 0.5 * 255 = 127.5 can
// round either way. Alpha has to be equal, so that an empty background, which may be black too,
// does not pass for a black surface.
bool near(const QColor &a, const QColor &b, int tolerance = 2)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance && a.alpha() == b.alpha();
}

// QColor::name() leaves alpha out, so it is added for the colour drawn. Without it a missing
// surface and a black one would read alike in the log.
QString names(const QColor &got, const QColor &expected)
{
    return QStringLiteral("got %1 (alpha %2), expected %3").arg(got.name()).arg(got.alpha()).arg(expected.name());
}

// The largest change of brightness between neighbouring pixels of row y
// over [x0, x1].
int largestStep(const Image &image, int y, int x0, int x1)
{
    // Green stands for brightness, which is enough because the scenes measured here are grey. With
    // x0 not below x1 there is no pair to compare and the result is 0.
    int largest = 0;
    // Stops one short of x1 because each step also reads the pixel at x + 1.
    for (int x = x0; x < x1; ++x) {
        const int a = int((image.pixel(x, y) >> 8) & 0xff), b = int((image.pixel(x + 1, y) >> 8) & 0xff);
        largest = std::max(largest, std::abs(a - b));
    }
    return largest;
}

// Row-vector 4x4 matrices as Maya writes them, applied by hand.
QVector3D mapPoint(const QVector<double> &m, const QVector3D &p)
{
    // The translation stands in elements 12 to 14 and the fourth column is ignored, so this holds
    // for affine matrices. With transformGeometry_data()'s standUp, (0.5, 0, 0.5) goes to x = 0.5
    // * 4 + 1 = 3, y = 0.5 * -2 + 0.5 = -0.5 and z = 0.
    return QVector3D(float(p.x() * m[0] + p.y() * m[4] + p.z() * m[8] + m[12]),
                     float(p.x() * m[1] + p.y() * m[5] + p.z() * m[9] + m[13]),
                     float(p.x() * m[2] + p.y() * m[6] + p.z() * m[10] + m[14]));
}

QByteArray matrixText(const QVector<double> &m)
{
    // Each number brings its own leading space, so the text can follow the closing quote of the
    // type directly. QByteArray::number() writes six significant digits. A matrix that needs more
    // would differ between the scene and mapPoint().
    QByteArray s;
    for (double v : m)
        s += ' ' + QByteArray::number(v);
    return s;
}

// Used as a link of a transformGeometry chain that must leave the points where they are.
const QVector<double> Identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

} // namespace

// Qt Test runs the slots in the order declared. A slot whose name ends in _data is not run as a
// test but fills the table for its namesake, which then runs once a row and reads the columns by
// name with QFETCH. The names and types in the two must therefore agree. hardCapIsFlat() and
// offsetParentLoop() have no table and run once.
class tst_PreviewFidelity : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void faceGroups_data();
    void faceGroups();
    void instanceGroups_data();
    void instanceGroups();
    void namesakesByPath_data();
    void namesakesByPath();
    void smoothAlongScanline_data();
    void smoothAlongScanline();
    void hardCapIsFlat();
    void lockedNormals_data();
    void lockedNormals();
    void transformGeometry_data();
    void transformGeometry();
    void mirrored_data();
    void mirrored();
    void offsetParentMatrix_data();
    void offsetParentMatrix();
    void offsetParentLoop();
    void visibility_data();
    void visibility();
    void lights_data();
    void lights();
    void spotConeEdge_data();
    void spotConeEdge();
    void emission_data();
    void emission();
    void diffuseColours_data();
    void diffuseColours();
    void animation_data();
    void animation();
    void nothingToDraw_data();
    void nothingToDraw();
    void morePrimitives_data();
    void morePrimitives();
};

// The expected colours are those at the centres of the left and right quads of TwoQuads, f[0] and
// f[1]. An ".og[n]" plug stands for a list of faces, and connecting it to a group's ".dsm" puts
// those faces in the group.
void tst_PreviewFidelity::faceGroups_data()
{
    QTest::addColumn<QByteArray>("scene");
    QTest::addColumn<QColor>("left");
    QTest::addColumn<QColor>("right");

    // The three groups are present in every row, used or not, so a renderer that simply took the
    // first or last group in the scene would show a wrong colour.
    const QByteArray groups = group("red", "1 0 0") + group("blue", "0 0 1") + group("green", "0 1 0");
    QTest::newRow("face lists on the shape")
        << TwoQuads + groups + "select -ne qShape;\n\tsetAttr \".iog[0].og[0].gcl\" -type \"componentList\" 1 \"f[0]\";\n"
               "\tsetAttr \".iog[0].og[1].gcl\" -type \"componentList\" 1 \"f[1]\";\n"
               + connectAttr("qShape.iog.og[0]", "red.dsm") + connectAttr("qShape.iog.og[1]", "blue.dsm")
        << QColor(255, 0, 0) << QColor(0, 0, 255);
    // The same attributes under their long names. One list, f[0:1], covers both faces, so both
    // turn blue; a range read as its first number alone would leave the right quad without it.
    QTest::newRow("long names, range")
        << TwoQuads + groups
               + "select -ne qShape;\n\tsetAttr \".instObjGroups[0].objectGroups[0].objectGrpCompList\" -type "
                 "\"componentList\" 1 \"f[0:1]\";\n"
               + connectAttr("qShape.instObjGroups[0].objectGroups[0]", "blue.dsm")
        << QColor(0, 0, 255) << QColor(0, 0, 255);
    // Here the shape holds no face lists. The groupId links each one: id0 joins parts0, which
    // lists f[1], to og[0] and so to green. The lists are crossed on purpose, because taking og[0]
    // for face 0 would swap the two colours.
    QTest::newRow("face lists on groupParts")
        << TwoQuads + groups
               + "createNode groupId -n \"id0\";\ncreateNode groupId -n \"id1\";\n"
                 "createNode groupParts -n \"parts0\";\n\tsetAttr \".ic\" -type \"componentList\" 1 \"f[1]\";\n"
                 "createNode groupParts -n \"parts1\";\n\tsetAttr \".ic\" -type \"componentList\" 1 \"f[0]\";\n"
               + connectAttr("id0.id", "parts0.gi") + connectAttr("id1.id", "parts1.gi")
               + connectAttr("id0.id", "qShape.iog.og[0].gid") + connectAttr("id1.id", "qShape.iog.og[1].gid")
               + connectAttr("qShape.iog.og[0]", "green.dsm") + connectAttr("qShape.iog.og[1]", "red.dsm")
        << QColor(255, 0, 0) << QColor(0, 255, 0);
    // The connection from ".iog" itself covers the whole object and the one from og[0] covers f[1]
    // alone. The listed face must win over the object's group, and f[0], in no list, must fall
    // back to it.
    QTest::newRow("unlisted face keeps the object's group")
        << TwoQuads + groups + "select -ne qShape;\n\tsetAttr \".iog[0].og[0].gcl\" -type \"componentList\" 1 \"f[1]\";\n"
               + connectAttr("qShape.iog", "green.dsm") + connectAttr("qShape.iog.og[0]", "red.dsm")
        << QColor(0, 255, 0) << QColor(255, 0, 0);
    // A polyCube's front face is f[0]; the cube sits where the left quad is.
    QTest::newRow("cube's front face")
        << cube("c", "\tsetAttr \".tx\" -2;\n\tsetAttr \".s\" -type \"double3\" 1.5 1.5 0.01 ;\n") + groups
               + "select -ne cShape;\n\tsetAttr \".iog[0].og[0].gcl\" -type \"componentList\" 1 \"f[0]\";\n"
                 "\tsetAttr \".iog[0].og[1].gcl\" -type \"componentList\" 1 \"f[1:5]\";\n"
               + connectAttr("cShape.iog.og[0]", "green.dsm") + connectAttr("cShape.iog.og[1]", "red.dsm")
        << QColor(0, 255, 0) << QColor(0, 0, 0, 0);
}

void tst_PreviewFidelity::faceGroups()
{
    QFETCH(QByteArray, scene);
    QFETCH(QColor, left);
    QFETCH(QColor, right);
    Image image;
    QVERIFY(draw(FrontCamera + scene, &image));
    // These points project to pixels (80, 50) and (119, 50), well inside the quads.
    const QColor l = colorAt(image, project(QVector3D(-2, 0, 0))), r = colorAt(image, project(QVector3D(2, 0, 0)));
    QVERIFY2(near(l, left), qPrintable(names(l, left)));
    // Where nothing should be drawn, alpha 0 is enough; the colour channels of an empty pixel are
    // not compared.
    QVERIFY2(near(r, right) || (right.alpha() == 0 && r.alpha() == 0), qPrintable(names(r, right)));
}

// The shape has two parents: instance 0 lies under "a" on the left and instance 1 under "b" on the
// right. The rows differ in how the assignment names the instance it means.
void tst_PreviewFidelity::instanceGroups_data()
{
    QTest::addColumn<QByteArray>("assignment");
    QTest::addColumn<QColor>("left");
    QTest::addColumn<QColor>("right");

    // The index of ".iog" is the instance number, so the left cube is red and the right one blue.
    QTest::newRow("by instance number") << connectAttr("aShape.iog[0]", "red.dsm") + connectAttr("aShape.iog[1]", "blue.dsm")
                                        << QColor(255, 0, 0) << QColor(0, 0, 255);
    // No index is written, so the path must choose the instance. The second instance is connected
    // first, which means that numbering the instances by the order of the connections would swap
    // the colours.
    QTest::newRow("by DAG path") << connectAttr("|b|aShape.iog", "red.dsm") + connectAttr("|a|aShape.iog", "blue.dsm")
                                 << QColor(0, 0, 255) << QColor(255, 0, 0);
    // All six faces of the second instance are assigned through a face list, the first instance as
    // a whole. A face list kept for the shape rather than for the instance would turn the left
    // cube blue as well.
    QTest::newRow("faces of one instance")
        << "select -ne aShape;\n\tsetAttr \".iog[1].og[0].gcl\" -type \"componentList\" 1 \"f[0:5]\";\n"
               + connectAttr("aShape.iog[0]", "red.dsm") + connectAttr("aShape.iog[1].og[0]", "blue.dsm")
        << QColor(255, 0, 0) << QColor(0, 0, 255);
    // With neither an index nor a path the assignment holds for both instances.
    QTest::newRow("one group for the shape") << connectAttr("aShape.iog", "blue.dsm") << QColor(0, 0, 255)
                                             << QColor(0, 0, 255);
}

void tst_PreviewFidelity::instanceGroups()
{
    QFETCH(QByteArray, assignment);
    QFETCH(QColor, left);
    QFETCH(QColor, right);
    // "parent -add" gives the shape a second parent and keeps the first, and "-r" leaves it where
    // the new parent's own transform puts it, at x = 2. The assignment comes last because it names
    // nodes the earlier statements create.
    const QByteArray scene = FrontCamera + cube("a", "\tsetAttr \".tx\" -2;\n")
        + "createNode transform -n \"b\";\n\tsetAttr \".tx\" 2;\nparent -s -nc -r -add \"|a|aShape\" \"b\";\n"
        + group("red", "1 0 0") + group("blue", "0 0 1") + assignment;
    Image image;
    QVERIFY(draw(scene, &image));
    // The centres of the two front faces. A unit cube at the origin of its transform has its front
    // at z = 0.5.
    const QColor l = colorAt(image, project(QVector3D(-2, 0, 0.5f))), r = colorAt(image, project(QVector3D(2, 0, 0.5f)));
    QVERIFY2(near(l, left), qPrintable(names(l, left)));
    QVERIFY2(near(r, right), qPrintable(names(r, right)));
}

// The expected colours are those of the boxes at x = -3, 0 and 3. A row assigns red through one
// path, and the boxes it does not name must stay as they are.
void tst_PreviewFidelity::namesakesByPath_data()
{
    QTest::addColumn<QByteArray>("statements");
    QTest::addColumn<QColor>("left");
    QTest::addColumn<QColor>("middle");
    QTest::addColumn<QColor>("right");

    // A box with no shading group is expected in the default material's grey, 0.5 * 255 rounded to
    // 128.
    const QColor red(255, 0, 0), grey(128, 128, 128);
    QTest::newRow("absolute, under a group") << connectAttr("|right|box|boxShape.iog", "red.dsm") << grey << grey
                                             << red;
    QTest::newRow("absolute, the other group") << connectAttr("|left|box|boxShape.iog", "red.dsm") << red << grey
                                               << grey;
    // The leading bar makes the path start at the root. Comparing just the end of the path would
    // also match the boxes under "left" and "right".
    QTest::newRow("absolute, at the root") << connectAttr("|box|boxShape.iog", "red.dsm") << grey << red << grey;
    // Without a leading bar the path may start anywhere, but "right" still tells this box from the
    // other two.
    QTest::newRow("relative") << connectAttr("right|box|boxShape.iog", "red.dsm") << grey << grey << red;
    // The plug belongs to the transform, not the shape. The assignment has to reach the mesh below
    // that one transform.
    QTest::newRow("relative, from the transform") << connectAttr("left|box.iog", "red.dsm") << red << grey << grey;
    // The path in a select must pick one node as well: ".v" hides the right box, and its pixel
    // becomes fully transparent. The left box still takes its group.
    QTest::newRow("selected by path") << "select -ne \"|right|box|boxShape\";\n\tsetAttr \".v\" no;\n"
                                          + connectAttr("|left|box|boxShape.iog", "red.dsm")
                                      << red << grey << QColor(0, 0, 0, 0);
    // An instance in front of the root's box, under a fourth "box".
    QTest::newRow("instanced under another group")
        << "createNode transform -n \"front\";\n\tsetAttr \".tz\" 2;\ncreateNode transform -n \"box\" -p \"front\";\n"
           "parent -s -nc -r -add \"|right|box|boxShape\" \"|front|box\";\n"
               + group("blue", "0 0 1") + connectAttr("|front|box|boxShape.iog", "red.dsm")
               + connectAttr("|right|box|boxShape.iog", "blue.dsm")
        << grey << red << QColor(0, 0, 255);
}

// Three boxes named "box", at the root and under "left" and "right"; a
// path picks one of them.
void tst_PreviewFidelity::namesakesByPath()
{
    // Each row's statements run after the three boxes and the red group exist. No box has a name
    // of its own, so everything that refers to one uses a path.
    QFETCH(QByteArray, statements);
    QFETCH(QColor, left);
    QFETCH(QColor, middle);
    QFETCH(QColor, right);
    // One polyCube feeds all three meshes, which keeps the maker's name unique while the boxes
    // share theirs.
    QByteArray scene = FrontCamera + "createNode polyCube -n \"maker\";\n";
    // Inside this lambda "group" is the name of the parent transform and hides the function
    // group(), which the scene below calls outside it.
    const auto box = [](const QByteArray &group, int x) {
        const QByteArray path = group.isEmpty() ? QByteArray("|box") : "|" + group + "|box";
        // Without a group the box stands at the root. Its x is then not written at all, so it has
        // to be 0 for the root box.
        QByteArray s = group.isEmpty() ? QByteArray()
                                       : "createNode transform -n \"" + group + "\";\n\tsetAttr \".tx\" "
                + QByteArray::number(x) + ";\n";
        s += "createNode transform -n \"box\"" + (group.isEmpty() ? QByteArray() : " -p \"" + group + "\"") + ";\n";
        // The mesh is parented by its full path because by now "box" alone may name several
        // transforms. The connection uses the path for the same reason, as "boxShape" is repeated
        // too.
        return s + "createNode mesh -n \"boxShape\" -p \"" + path + "\";\n" + connectAttr("maker.out", path + "|boxShape.i");
    };
    scene += box("left", -3) + box(QByteArray(), 0) + box("right", 3) + group("red", "1 0 0") + statements;
    Image image;
    QVERIFY(draw(scene, &image));
    // The middle point lies on the camera's axis, so it projects to the centre whatever its z.
    // That lets the same sample see the instance that one row puts two units in front of the
    // root's box.
    const QColor l = colorAt(image, project(QVector3D(-3, 0, 0.5f))), m = colorAt(image, project(QVector3D(0, 0, 0.5f))),
                 r = colorAt(image, project(QVector3D(3, 0, 0.5f)));
    QVERIFY2(near(l, left), qPrintable(names(l, left)));
    QVERIFY2(near(m, middle), qPrintable(names(m, middle)));
    QVERIFY2(near(r, right), qPrintable(names(r, right)));
}

// maximumStep bounds the largest jump between neighbouring pixels for smooth shading, with 255
// meaning no limit. minimumStep demands a visible jump for hard edges, with 0 meaning none is
// needed.
void tst_PreviewFidelity::smoothAlongScanline_data()
{
    QTest::addColumn<QByteArray>("scene");
    QTest::addColumn<double>("halfExtent"); // world units either side of x = 0 to look at
    QTest::addColumn<int>("maximumStep");
    QTest::addColumn<int>("minimumStep");

    // Brightness across a smooth sphere follows its normal's z: a level or
    // two a pixel away from the rim; faceted, 18 degree facets jump by tens
    // (spread over the two pixels a facet edge crosses).
    QTest::newRow("polySphere") << QByteArray("createNode transform -n \"s\";\ncreateNode mesh -n \"sShape\" -p \"s\";\n"
                                              "createNode polySphere -n \"maker\";\n\tsetAttr \".r\" 6;\n"
                                              "connectAttr \"maker.out\" \"sShape.i\";\n")
                                << 4.0 << 4 << 0;
    // The middle row crosses the cylinder at height 0, where its side is what the camera sees, so
    // the hard edges round the caps do not enter the measurement.
    QTest::newRow("polyCylinder's side")
        << QByteArray("createNode transform -n \"s\";\ncreateNode mesh -n \"sShape\" -p \"s\";\n"
                      "createNode polyCylinder -n \"maker\";\n\tsetAttr \".r\" 6;\n"
                      "connectAttr \"maker.out\" \"sShape.i\";\n")
        << 4.0 << 4 << 0;
    // polySoftEdge at 0 degrees makes every edge hard: the sphere's facets
    // show as steps, of 32 levels between the facets 45 and 63 degrees
    // round; at 180 degrees, or the default 30, it stays smooth.
    const QByteArray softened = "createNode transform -n \"s\";\ncreateNode mesh -n \"sShape\" -p \"s\";\n"
                                "createNode polySphere -n \"maker\";\n\tsetAttr \".r\" 6;\n"
                                "createNode polySoftEdge -n \"soft\";\n";
    // The range is widened to 5.5 to reach the facets far enough round for a large step. Spread
    // over two pixels, 32 levels make about 16 a pixel, and 14 leaves a little room below that.
    QTest::newRow("polySoftEdge, 0 degrees") << softened + "\tsetAttr \".a\" 0;\n"
            + connectAttr("maker.out", "soft.ip") + connectAttr("soft.out", "sShape.i")
                                             << 5.5 << 255 << 14;
    // The angle has to be set before the connections only in so far as polySoftEdge is still the
    // current node; the text in softened ends with its creation for that reason.
    QTest::newRow("polySoftEdge, 180 degrees") << softened + "\tsetAttr \".a\" 180;\n"
            + connectAttr("maker.out", "soft.ip") + connectAttr("soft.out", "sShape.i")
                                               << 4.0 << 4 << 0;
    // No angle is written, so the default decides: neighbouring facets meet at 18 degrees, below
    // 30, and stay smooth. The plugs are given by their long names on both nodes.
    QTest::newRow("polySoftEdge, default 30 degrees, long names")
        << softened + connectAttr("maker.output", "soft.inputPolymesh") + connectAttr("soft.output", "sShape.inMesh")
        << 4.0 << 4 << 0;
    // A fold at x = 0 between a quad facing the camera and one turned 45
    // degrees away: a soft edge blends across it, a hard one keeps the
    // step (128 against 91).
    const QByteArray fold = "createNode transform -n \"f\";\ncreateNode mesh -n \"fShape\" -p \"f\";\n"
                            "\tsetAttr -s 6 \".vt[0:5]\" -4 -2 0 0 -2 0 4 -2 -4 -4 2 0 0 2 0 4 2 -4;\n";
    // Each face lists edges, and a negative number -n means edge n - 1 walked backwards. The first
    // face takes edge 0 from vertex 0 to 1, edge 3 from 1 to 4, then edges 5 and 2 reversed, back
    // through 3 to 0. Both faces share edge 3, which is the fold.
    const QByteArray faces = "\tsetAttr -s 2 \".fc[0:1]\" -type \"polyFaces\" f 4 0 3 -6 -3 f 4 1 4 -7 -4;\n";
    // The third number of an edge tells whether it is smooth. Here edge 3, written "1 4 1", is
    // soft, so the normals along the fold are shared by both quads.
    QTest::newRow("soft fold") << fold + "\tsetAttr -s 7 \".ed[0:6]\" 0 1 0 1 2 0 0 3 0 1 4 1 2 5 0 3 4 0 4 5 0;\n"
            + faces
                               << 2.0 << 4 << 0;
    // The same mesh with edge 3 hard, "1 4 0". The step from 128 to 91 is 37 levels, so a minimum
    // of 30 asks for nearly all of it between two neighbouring pixels.
    QTest::newRow("hard fold") << fold + "\tsetAttr -s 7 \".ed[0:6]\" 0 1 0 1 2 0 0 3 0 1 4 0 2 5 0 3 4 0 4 5 0;\n"
            + faces
                               << 2.0 << 255 << 30;
}

// Measures one row through the middle of the picture, with both limits from the table.
void tst_PreviewFidelity::smoothAlongScanline()
{
    QFETCH(QByteArray, scene);
    QFETCH(double, halfExtent);
    QFETCH(int, maximumStep);
    QFETCH(int, minimumStep);
    Image image;
    QVERIFY(draw(FrontCamera + scene, &image));
    const int y = Height / 2;
    // Rounded inwards at both ends so that each pixel read starts within the extent. For 4 units
    // the edges are at 61.1 and 138.9, and the row is read from 62 to 138.
    const int x0 = int(std::ceil(project(QVector3D(float(-halfExtent), 0, 0)).x()));
    const int x1 = int(std::floor(project(QVector3D(float(halfExtent), 0, 0)).x()));
    for (int x = x0; x <= x1; ++x)
        QCOMPARE(int(image.pixel(x, y) >> 24), 255);
    // Taken after the loop has shown the row to be opaque throughout. A gap in the surface would
    // otherwise count as a step in the shading and be reported as a wrong normal.
    const int step = largestStep(image, y, x0, x1);
    // The lower limit matters as much as the upper one: a renderer that smoothed everything would
    // pass each smooth row and fail on the hard ones.
    QVERIFY2(step <= maximumStep && step >= minimumStep, qPrintable(QString::number(step)));
}

// If the cap shared its normals with the side across the rim, they would lean outwards there and
// the rim would come out darker than the centre.
void tst_PreviewFidelity::hardCapIsFlat()
{
    // A cylinder turned to face the camera with its cap: the cap is one flat
    // face, evenly lit, while its smooth side would darken towards the rim.
    const QByteArray scene = FrontCamera
        + "createNode transform -n \"s\";\ncreateNode mesh -n \"sShape\" -p \"s\";\n"
          "createNode polyCylinder -n \"maker\";\n\tsetAttr \".r\" 6;\n\tsetAttr \".ax\" -type \"double3\" 0 0 1 ;\n"
          "connectAttr \"maker.out\" \"sShape.i\";\n";
    Image image;
    QVERIFY(draw(scene, &image));
    const QColor centre = colorAt(image, project(QVector3D(0, 0, 1)));
    // 5.5 units out on a cap of radius 6, near the rim but still inside the polygon that
    // approximates the circle.
    const QColor rim = colorAt(image, project(QVector3D(5.5f, 0, 1)));
    QVERIFY2(near(centre, QColor(128, 128, 128)), qPrintable(names(centre, QColor(128, 128, 128))));
    // Compared with the centre as drawn, not with a fixed grey, because evenness is the point
    // here. The tolerance is tightened to 1 for the same reason.
    QVERIFY2(near(rim, centre, 1), qPrintable(names(rim, centre)));
}

void tst_PreviewFidelity::lockedNormals_data()
{
    QTest::addColumn<QByteArray>("normals");
    QTest::addColumn<QColor>("expected");

    // A grey quad facing the camera: its own normal gives 0.5 of the
    // default light, a normal locked 36.87 degrees off gives 0.8 of that.
    QTest::newRow("none") << QByteArray() << QColor(128, 128, 128);
    // One normal for each corner of the face. (0, 0.6, 0.8) has length 1, so its z is the share of
    // a light along -z that it receives: 255 * 0.5 * 0.8 = 102.
    QTest::newRow("all locked") << QByteArray("\tsetAttr -s 4 \".n[0:3]\" -type \"float3\" 0 0.6 0.8 0 0.6 0.8 0 0.6 0.8 "
                                              "0 0.6 0.8;\n")
                                << QColor(102, 102, 102);
    // 1e+20 in all three parts is Maya's mark for a normal that is not locked. Taken as a
    // direction it would spoil the shading; the face's own normal must be used, which gives the
    // same grey as the first row.
    QTest::newRow("written but not locked")
        << QByteArray("\tsetAttr -s 4 \".n[0:3]\" -type \"float3\" 1e+20 1e+20 1e+20 1e+20 1e+20 1e+20 1e+20 1e+20 "
                      "1e+20 1e+20 1e+20 1e+20;\n")
        << QColor(128, 128, 128);
}

void tst_PreviewFidelity::lockedNormals()
{
    // The text is added at the end of the mesh, while qShape is still the current node, and it may
    // be empty.
    QFETCH(QByteArray, normals);
    QFETCH(QColor, expected);
    const QByteArray scene = FrontCamera
        + "createNode transform -n \"q\";\ncreateNode mesh -n \"qShape\" -p \"q\";\n"
          "\tsetAttr -s 4 \".vt[0:3]\" -2 -2 0 2 -2 0 2 2 0 -2 2 0;\n"
          "\tsetAttr -s 4 \".ed[0:3]\" 0 1 0 1 2 0 2 3 0 3 0 0;\n"
          "\tsetAttr -s 1 \".fc[0]\" -type \"polyFaces\" f 4 0 1 2 3;\n"
        + normals;
    Image image;
    QVERIFY(draw(scene, &image));
    const QColor c = colorAt(image, project(QVector3D(0.5f, 0.5f, 0)));
    QVERIFY2(near(c, expected), qPrintable(names(c, expected)));
}

void tst_PreviewFidelity::transformGeometry_data()
{
    QTest::addColumn<QVector<QVector<double>>>("matrices"); // applied in this order

    // Rows 0 to 2 are the images of x, y and z. The plane's y becomes z, so it faces the camera,
    // and its z becomes -2y. The unit plane ends up flat at z = 0, over x in [-1, 3] and y in
    // [-0.5, 1.5].
    const QVector<double> standUp{4, 0, 0, 0, 0, 0, 2, 0, 0, -2, 0, 0, 1, 0.5, 0, 1}; // turn, stretch, move
    // The translation shifts that result to x in [-4, 0] and y in [0.5, 2.5].
    const QVector<double> move{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -3, 1, 0, 1};
    QTest::newRow("one") << QVector<QVector<double>>{standUp};
    // The order shows in the picture: moved first and then stretched, the plane would span x from
    // -13 to -9 instead.
    QTest::newRow("chain of two") << QVector<QVector<double>>{standUp, move};
    // The identity moves nothing, but it puts a third node in the chain, which must be followed
    // all the way back to the polyPlane.
    QTest::newRow("chain of three") << QVector<QVector<double>>{Identity, standUp, move};
}

void tst_PreviewFidelity::transformGeometry()
{
    QFETCH(QVector<QVector<double>>, matrices);
    // A unit polyPlane (in xz, facing +y) flowing through each
    // transformGeometry in turn; the last one feeds the mesh.
    QByteArray scene = FrontCamera
        + "createNode transform -n \"p\";\ncreateNode mesh -n \"pShape\" -p \"p\";\n"
          "createNode polyPlane -n \"maker\";\n";
    // The output plug that feeds the next node. It starts at the maker and moves on to each
    // transformGeometry in turn.
    QByteArray previous = "maker.out";
    // Corners of the unit plane before any matrix. They go through the same matrices by hand, so
    // the expected outline does not depend on the renderer's own arithmetic.
    QVector<QVector3D> corners{QVector3D(-0.5f, 0, -0.5f), QVector3D(0.5f, 0, -0.5f), QVector3D(-0.5f, 0, 0.5f),
                               QVector3D(0.5f, 0, 0.5f)};
    for (int i = 0; i < matrices.size(); ++i) {
        const QByteArray name = "tg" + QByteArray::number(i);
        scene += "createNode transformGeometry -n \"" + name + "\";\n\tsetAttr \".txf\" -type \"matrix\""
            + matrixText(matrices[i]) + ";\n" + connectAttr(previous, name + ".ig");
        previous = name + ".og";
        // Applied once for each matrix and in chain order, matching the flow from ".ig" to ".og".
        for (QVector3D &c : corners)
            c = mapPoint(matrices[i], c);
    }
    scene += connectAttr(previous, "pShape.i");
    Image image;
    QVERIFY(draw(scene, &image));
    const QRectF expected = projectedBox(corners);
    const QRect drawn = coverage(image);
    QVERIFY2(matches(drawn, expected), qPrintable(describe(drawn) + " against " + describe(expected)));
}

// A mesh seen through a transform that mirrors it in x, lit by a light
// mirrored too, is the unmirrored picture flipped left to right: Maya
// shows the mirror's outside lit as the original's.
void tst_PreviewFidelity::mirrored_data()
{
    // "maker" is the polygon source shared by both pictures, "original" the plain hierarchy and
    // "mirror" one that shows the same mesh reflected in x.
    QTest::addColumn<QByteArray>("maker");
    QTest::addColumn<QByteArray>("original");
    QTest::addColumn<QByteArray>("mirror");

    const QByteArray sphere = "createNode polySphere -n \"maker\";\n\tsetAttr \".r\" 3;\n";
    // This local text hides the helper function cube() for the rest of the method.
    const QByteArray cube = "createNode polyCube -n \"maker\";\n\tsetAttr \".w\" 4;\n\tsetAttr \".h\" 3;\n"
                            "\tsetAttr \".d\" 2;\n";
    // The parent may be left out, which puts the transform at the root. The attributes follow the
    // createNode directly, so they go to this transform.
    const auto transform = [](const QByteArray &name, const QByteArray &attributes, const QByteArray &parent = {}) {
        return "createNode transform -n \"" + name + "\"" + (parent.isEmpty() ? QByteArray() : " -p \"" + parent + "\"")
            + ";\n" + attributes;
    };
    // Paths are used for the mesh and its connection, so that it ends up under exactly the
    // transform meant.
    const auto shapeUnder = [](const QByteArray &path) {
        return "createNode mesh -n \"mShape\" -p \"" + path + "\";\n" + connectAttr("maker.out", path + "|mShape.i");
    };
    const QByteArray turned = "\tsetAttr \".r\" -type \"double3\" 20 35 0 ;\n\tsetAttr \".tx\" 2;\n";
    // Reflecting in x keeps a turn about x and reverses one about y, so 20 35 becomes 20 -35, and
    // the translation changes sign. Together with the scale of -1 on the same transform this gives
    // the same world matrix as the original followed by a mirror.
    const QByteArray turnedBack = "\tsetAttr \".r\" -type \"double3\" 20 -35 0 ;\n\tsetAttr \".tx\" -2;\n";
    const QByteArray flip = "\tsetAttr \".s\" -type \"double3\" -1 1 1 ;\n";
    const QByteArray original = transform("t", turned) + shapeUnder("|t");
    // Scale acts before rotation and translation within one transform. The mirror therefore comes
    // first here, and the turn has to be the reversed one.
    const QByteArray onTheTransform = transform("t", flip + turnedBack) + shapeUnder("|t");
    // Maya applies a parent after its child: the child turns, the parent mirrors.
    const QByteArray inTheParent = transform("g", flip) + transform("t", turned, "g") + shapeUnder("|g|t");
    // The shape's first path is out of sight; the second mirrors it.
    const QByteArray inTheInstancePath = transform("away", "\tsetAttr \".tx\" 1000;\n") + shapeUnder("|away")
        + transform("g", flip) + transform("t", turned, "g") + "parent -s -nc -r -add \"|away|mShape\" \"|g|t\";\n";

    // The sphere checks shared, smooth normals and the cube those of hard faces, each through the
    // three ways of mirroring.
    QTest::newRow("smooth sphere, mirrored by its transform") << sphere << original << onTheTransform;
    QTest::newRow("hard cube, mirrored by its transform") << cube << original << onTheTransform;
    QTest::newRow("smooth sphere, mirrored by the parent") << sphere << original << inTheParent;
    QTest::newRow("hard cube, mirrored by the parent") << cube << original << inTheParent;
    QTest::newRow("hard cube, mirrored in the instance path") << cube << original << inTheInstancePath;
    QTest::newRow("smooth sphere, mirrored in the instance path") << sphere << original << inTheInstancePath;
}

void tst_PreviewFidelity::mirrored()
{
    // The two pictures are compared with each other rather than with computed colours, so the test
    // holds whatever the exact shading of the surface.
    QFETCH(QByteArray, maker);
    QFETCH(QByteArray, original);
    QFETCH(QByteArray, mirror);
    // The light slants down by 30 degrees in both scenes and only its turn about y changes sign,
    // as a reflection in x requires.
    const auto light = [](int yaw) {
        return "createNode transform -n \"l\";\n\tsetAttr \".r\" -type \"double3\" -30 " + QByteArray::number(yaw)
            + " 0 ;\ncreateNode directionalLight -n \"lShape\" -p \"l\";\n";
    };
    // The renderer draws both, and the reflection is undone below by reading the plain picture
    // from right to left: column x is compared with column 199 - x.
    Image plain, mirrored;
    QVERIFY(draw(FrontCamera + maker + original + light(40), &plain));
    QVERIFY(draw(FrontCamera + maker + mirror + light(-40), &mirrored));
    // Pixels on an outline, or on a hard edge between faces, may fall
    // either way; the outlines themselves must agree, and the colours of
    // everything inside them.
    const auto coveredAt = [](const Image &image, int x, int y) {
        // Neighbours of a border pixel may lie outside the picture. They count as not covered, so
        // such a pixel is treated as part of the outline.
        return x >= 0 && y >= 0 && x < image.width && y < image.height && (image.pixel(x, y) >> 24) != 0;
    };
    // True when the pixel and its eight neighbours are covered in both pictures, the plain one
    // read mirrored. One uncovered pixel among the eighteen is enough to make it outline.
    const auto inside = [&](int x, int y) {
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                if (!coveredAt(plain, Width - 1 - (x + dx), y + dy) || !coveredAt(mirrored, x + dx, y + dy))
                    return false;
            }
        }
        return true;
    };
    // lit and differing are counted for inside pixels, outline for the others where just one
    // picture has something. covered counts pixels drawn in at least one picture.
    int covered = 0, lit = 0, differing = 0, outline = 0;
    for (int y = 0; y < Height; ++y) {
        for (int x = 0; x < Width; ++x) {
            const bool a = coveredAt(plain, Width - 1 - x, y), b = coveredAt(mirrored, x, y);
            if (!a && !b)
                continue;
            ++covered;
            // Colours on the outline are not compared. What counts there is whether both pictures
            // cover the pixel.
            if (!inside(x, y)) {
                outline += a != b;
                continue;
            }
            const uint32_t p = plain.pixel(Width - 1 - x, y), m = mirrored.pixel(x, y);
            if (((p >> 8) & 0xff) > 40)
                ++lit;
            // The largest difference over blue, green and red, at shifts 0, 8 and 16. Alpha is
            // left out, since it was settled by the coverage. Up to 4 levels are taken as
            // rounding.
            int largest = 0;
            for (int shift = 0; shift < 24; shift += 8)
                largest = std::max(largest, std::abs(int((p >> shift) & 0xff) - int((m >> shift) & 0xff)));
            differing += largest > 4;
        }
    }
    // Two empty pictures would agree perfectly, so a reasonable area has to be drawn first.
    QVERIFY2(covered > 1000, qPrintable(QString::number(covered)));
    // Likewise for two dark ones: with normals turned away from the light in both, nothing would
    // differ. More than half the area must be clearly lit.
    QVERIFY2(lit > covered / 2, qPrintable(QStringLiteral("%1 of %2 lit").arg(lit).arg(covered)));
    // Up to 2 percent may disagree, which is 60 pixels for a covered area of 3000. The same share
    // applies to the colours below.
    QVERIFY2(outline <= covered / 50, qPrintable(QStringLiteral("%1 of %2 on one outline only").arg(outline).arg(covered)));
    QVERIFY2(differing <= covered / 50, qPrintable(QStringLiteral("%1 of %2 differ").arg(differing).arg(covered)));
}

// "lo" and "hi" are opposite corners of the cube in world space. In the first row the local cube
// spans x from 0.5 to 1.5; the offset matrix doubles that to 1 to 3 and moves it by -5, to -4 to
// -2. In y, -1 to 1 moves up by 1.
void tst_PreviewFidelity::offsetParentMatrix_data()
{
    QTest::addColumn<QByteArray>("scene");
    QTest::addColumn<QVector3D>("lo");
    QTest::addColumn<QVector3D>("hi");

    // world = local * offset parent matrix * parent's world
    QTest::newRow("set") << cube("c", "\tsetAttr \".t\" -type \"double3\" 1 0 0 ;\n\tsetAttr \".opm\" -type \"matrix\" "
                                      "2 0 0 0 0 2 0 0 0 0 2 0 -5 1 0 1;\n")
                         << QVector3D(-4, 0, -1) << QVector3D(-2, 2, 1);
    // The cube's own 3 in x and the driver's 2 in y add up to a centre of (3, 2, 0).
    QTest::newRow("from another node's world matrix")
        << "createNode transform -n \"driver\";\n\tsetAttr \".t\" -type \"double3\" 0 2 0 ;\n"
               + cube("c", "\tsetAttr \".t\" -type \"double3\" 3 0 0 ;\n") + connectAttr("driver.wm[0]", "c.opm")
        << QVector3D(2.5f, 1.5f, -0.5f) << QVector3D(3.5f, 2.5f, 0.5f);
    // The driver's local matrix gives -3 in x and the parent adds -2 in y. Dropping either of the
    // two would move the cube visibly.
    QTest::newRow("from another node's matrix, under a parent")
        << "createNode transform -n \"driver\";\n\tsetAttr \".t\" -type \"double3\" -3 0 0 ;\n"
           "createNode transform -n \"parent\";\n\tsetAttr \".t\" -type \"double3\" 0 -2 0 ;\n"
           "createNode transform -n \"c\" -p \"parent\";\ncreateNode mesh -n \"cShape\" -p \"c\";\n"
           "createNode polyCube -n \"cMaker\";\n"
               + connectAttr("cMaker.out", "cShape.i") + connectAttr("driver.m", "c.opm")
        << QVector3D(-3.5f, -2.5f, -0.5f) << QVector3D(-2.5f, -1.5f, 0.5f);
    // With ".it" off the parent's 5 5 0 must not count, and the cube stays at its own x = 1.
    QTest::newRow("does not inherit the parent's transform")
        << QByteArray("createNode transform -n \"parent\";\n\tsetAttr \".t\" -type \"double3\" 5 5 0 ;\n"
                      "createNode transform -n \"c\" -p \"parent\";\n\tsetAttr \".it\" no;\n"
                      "\tsetAttr \".t\" -type \"double3\" 1 0 0 ;\n"
                      "createNode mesh -n \"cShape\" -p \"c\";\ncreateNode polyCube -n \"cMaker\";\n")
               + connectAttr("cMaker.out", "cShape.i")
        << QVector3D(0.5f, -0.5f, -0.5f) << QVector3D(1.5f, 0.5f, 0.5f);
}

void tst_PreviewFidelity::offsetParentMatrix()
{
    QFETCH(QByteArray, scene);
    QFETCH(QVector3D, lo);
    QFETCH(QVector3D, hi);
    Image image;
    QVERIFY(draw(FrontCamera + scene, &image));
    // Front and back corners are both needed. For x from 2.5 to 3.5 the left edge comes from the
    // back face, at column 123.7, as the front one starts at 124.9; the right edge comes from the
    // front face.
    const QRectF expected = projectedBox(boxCorners(lo, hi));
    const QRect drawn = coverage(image);
    QVERIFY2(matches(drawn, expected), qPrintable(describe(drawn) + " against " + describe(expected)));
}

void tst_PreviewFidelity::offsetParentLoop()
{
    // Offset parent matrices naming each other's world matrices, down a
    // deep hierarchy: a damaged file, drawn in bounded time all the same.
    QByteArray scene = FrontCamera;
    // Empty for the first pair, which stands at the root.
    QByteArray parent;
    for (int i = 0; i < 40; ++i) {
        const QByteArray a = "a" + QByteArray::number(i), b = "b" + QByteArray::number(i);
        scene += "createNode transform -n \"" + a + "\"" + (parent.isEmpty() ? "" : " -p \"" + parent + "\"") + ";\n";
        scene += "createNode transform -n \"" + b + "\" -p \"" + a + "\";\n";
        // The world matrix of b needs that of a twice, as its parent and as its offset, and a in
        // turn asks for b's. Even with the loop cut, a walk that remembered nothing would double
        // its work at each of the 40 levels, about 2^40 visits.
        scene += connectAttr(a + ".wm", b + ".opm") + connectAttr(b + ".wm", a + ".opm");
        // The next pair hangs below b, so the hierarchy ends up 80 transforms deep.
        parent = b;
    }
    // The mesh sits at the very bottom, which forces the renderer to work out the matrices of the
    // whole chain.
    scene += "createNode mesh -n \"leafShape\" -p \"" + parent + "\";\ncreateNode polyCube -n \"leafMaker\";\n"
        + connectAttr("leafMaker.out", "leafShape.i");
    Image image;
    QVERIFY(draw(scene, &image));
    // A loop has no right position for the cube, so the test asks no more than that drawing ends
    // and yields a picture of the proper size.
    QCOMPARE(image.width, Width);
}

// "drawn" tells whether the cube at the origin should show. The rows hide it through its
// transform, its shape, a layer or a curve.
void tst_PreviewFidelity::visibility_data()
{
    QTest::addColumn<QByteArray>("scene");
    QTest::addColumn<bool>("drawn");

    // The addAttr statements follow this node's creation directly and so add their attribute to
    // it.
    const QByteArray control = "createNode transform -n \"ctl\";\n";
    // Neither a value nor "-dv" is written, so the attribute is 0 and the connected visibility is
    // off.
    QTest::newRow("dynamic attribute at its default, off")
        << control + "\taddAttr -ci true -sn \"show\" -ln \"show\" -min 0 -max 1 -at \"bool\";\n" + cube("c")
            + connectAttr("ctl.show", "c.v")
        << false;
    // No setAttr exists for the attribute; its value 1 comes from "-dv" alone.
    QTest::newRow("dynamic attribute at its default, on")
        << control + "\taddAttr -ci true -sn \"show\" -ln \"show\" -dv 1 -min 0 -max 1 -at \"bool\";\n" + cube("c")
            + connectAttr("ctl.show", "c.v")
        << true;
    // A written value beats the default of 1. The connection goes to the shape here, not to its
    // transform.
    QTest::newRow("dynamic attribute set off")
        << control + "\taddAttr -ci true -sn \"show\" -ln \"show\" -dv 1 -at \"bool\";\n\tsetAttr \".show\" no;\n"
            + cube("c") + connectAttr("ctl.show", "cShape.v")
        << false;
    QTest::newRow("another node's visibility") << control + "\tsetAttr \".v\" no;\n" + cube("c")
            + connectAttr("ctl.v", "c.v")
                                               << false;
    QTest::newRow("display layer off")
        << cube("c") + "createNode displayLayer -n \"layer1\";\n\tsetAttr \".v\" no;\n" + connectAttr("layer1.di", "c.do")
        << false;
    QTest::newRow("display layer on")
        << cube("c") + "createNode displayLayer -n \"layer1\";\n\tsetAttr \".v\" yes;\n" + connectAttr("layer1.di", "c.do")
        << true;
    QTest::newRow("lod visibility off") << cube("c", "\tsetAttr \".lodv\" no;\n") << false;
    // ".ovv" counts because ".ove" enables the override. The next row leaves ".ove" out, and the
    // same setting must then have no effect.
    QTest::newRow("drawing override off")
        << cube("c", "\tsetAttr \".ove\" yes;\n\tsetAttr \".ovv\" no;\n") << false;
    QTest::newRow("drawing override not enabled") << cube("c", "\tsetAttr \".ovv\" no;\n") << true;
    // Set on the shape after a select, since the polyCube is the current node once cube() is done.
    QTest::newRow("primary visibility off") << cube("c") + "select -ne cShape;\n\tsetAttr \".vis\" no;\n" << false;
    // A neighbouring short name: ".pv" is the UV pivot. Its zeros must not be taken for primary
    // visibility switched off.
    QTest::newRow("UV pivot at 0 0") << cube("c") + "select -ne cShape;\n\tsetAttr \".pv\" -type \"double2\" 0 0 ;\n"
                                     << true;
    QTest::newRow("primary visibility off, long name")
        << cube("c") + "select -ne cShape;\n\tsetAttr \".primaryVisibility\" no;\n" << false;
    // The curve has 0 at frame 1 and 1 at frame 10, and the rendered frame is 1, so the cube is
    // hidden. A renderer that ignored the curve would show it.
    QTest::newRow("keyed off at frame 1")
        << cube("c") + "createNode animCurveTU -n \"c_visibility\";\n\tsetAttr -s 2 \".ktv[0:1]\" 1 0 10 1;\n"
               "\tsetAttr -s 2 \".kot[0:1]\" 5 5;\n"
               + connectAttr("c_visibility.o", "c.v")
        << false;
}

void tst_PreviewFidelity::visibility()
{
    QFETCH(QByteArray, scene);
    QFETCH(bool, drawn);
    // A second cube, always shown, proves the picture was drawn at all.
    Image image;
    QVERIFY(draw(FrontCamera + scene + cube("witness", "\tsetAttr \".t\" -type \"double3\" 5 0 0 ;\n"), &image));
    const QPointF centre = project(QVector3D(0, 0, 0.5f)), witness = project(QVector3D(5, 0, 0.5f));
    // Checked before the cube itself. Otherwise an empty picture would pass each row that expects
    // nothing at the origin.
    QCOMPARE(int(image.pixel(int(witness.x()), int(witness.y())) >> 24), 255);
    // Alpha alone decides, so the shading of the cube does not matter.
    QCOMPARE(int(image.pixel(int(centre.x()), int(centre.y())) >> 24), drawn ? 255 : 0);
}

// "lights" is added to a scene with one white box, and "expected" is the colour at the centre of
// its front face. White makes that colour 255 times the light received.
void tst_PreviewFidelity::lights_data()
{
    QTest::addColumn<QByteArray>("lights");
    QTest::addColumn<QColor>("expected");

    // A white lambert cube's front face, normal +z, at the origin.
    const auto light = [](const QByteArray &type, const QByteArray &attributes, const QByteArray &transform = {}) {
        // The order decides who gets what: the transform's attributes come before the light is
        // created, the light's own after it.
        return "createNode transform -n \"l\";\n" + transform + "createNode " + type + " -n \"lShape\" -p \"l\";\n"
            + attributes;
    };
    QTest::newRow("default light") << QByteArray() << QColor(255, 255, 255);
    QTest::newRow("directional along -z, half intensity")
        << light("directionalLight", "\tsetAttr \".in\" 0.5;\n") << QColor(128, 128, 128);
    QTest::newRow("directional, coloured")
        << light("directionalLight", "\tsetAttr \".cl\" -type \"float3\" 1 0.5 0 ;\n") << QColor(255, 128, 0);
    // Turned 60 degrees about y: the face receives cos 60.
    QTest::newRow("directional at 60 degrees")
        << light("directionalLight", "", "\tsetAttr \".r\" -type \"double3\" 0 60 0 ;\n") << QColor(128, 128, 128);
    // A light in the scene replaces the default one, even if it does not reach the face. The face
    // is black but still opaque.
    QTest::newRow("directional shining away: no default light")
        << light("directionalLight", "", "\tsetAttr \".r\" -type \"double3\" 0 180 0 ;\n") << QColor(0, 0, 0);
    // With ".as" at 0 the light is the same from every direction, so the face gets 0.25 * 255 = 64
    // with no regard to its normal.
    QTest::newRow("ambient") << light("ambientLight", "\tsetAttr \".in\" 0.25;\n\tsetAttr \".as\" 0;\n")
                             << QColor(64, 64, 64);
    // 0.25 from the ambient light and 0.5 from the directional one make 0.75, and 0.75 * 255 =
    // 191.
    QTest::newRow("two lights add")
        << light("ambientLight", "\tsetAttr \".in\" 0.25;\n\tsetAttr \".as\" 0;\n")
            + "createNode transform -n \"l2\";\ncreateNode directionalLight -n \"l2Shape\" -p \"l2\";\n"
              "\tsetAttr \".in\" 0.5;\n"
        << QColor(191, 191, 191);
    // 4 units in front of the face, quadratic decay: 16 / 4^2.
    QTest::newRow("point light, quadratic decay")
        << light("pointLight", "\tsetAttr \".in\" 16;\n\tsetAttr \".de\" 2;\n",
                 "\tsetAttr \".t\" -type \"double3\" 0 0 4.5 ;\n")
        << QColor(255, 255, 255);
    // The light is 8 units from the face at z = 0.5, so linear decay leaves 2 / 8 = 0.25, or 64.
    // Quadratic decay would give 8.
    QTest::newRow("point light, linear decay")
        << light("pointLight", "\tsetAttr \".in\" 2;\n\tsetAttr \".de\" 1;\n",
                 "\tsetAttr \".t\" -type \"double3\" 0 0 8.5 ;\n")
        << QColor(64, 64, 64);
    // No decay is written, so the distance of 8 units does not weaken the light and half the
    // intensity arrives.
    QTest::newRow("area light as a point")
        << light("areaLight", "\tsetAttr \".in\" 0.5;\n", "\tsetAttr \".t\" -type \"double3\" 0 0 8.5 ;\n")
        << QColor(128, 128, 128);
    // The directional light, full strength if it counted, must add nothing. The ambient one leaves
    // its 64.
    QTest::newRow("light that emits no diffuse")
        << light("directionalLight", "\tsetAttr \".edi\" no;\n")
            + "createNode transform -n \"l2\";\ncreateNode ambientLight -n \"l2Shape\" -p \"l2\";\n"
              "\tsetAttr \".in\" 0.25;\n\tsetAttr \".as\" 0;\n"
        << QColor(64, 64, 64);
    // The visibility is set on the light's transform and has to reach the light below it. The
    // ambient light again gives the 64.
    QTest::newRow("hidden light gives no light")
        << light("directionalLight", "", "\tsetAttr \".v\" no;\n")
            + "createNode transform -n \"l2\";\ncreateNode ambientLight -n \"l2Shape\" -p \"l2\";\n"
              "\tsetAttr \".in\" 0.25;\n\tsetAttr \".as\" 0;\n"
        << QColor(64, 64, 64);
}

void tst_PreviewFidelity::lights()
{
    QFETCH(QByteArray, lights);
    QFETCH(QColor, expected);
    // A thin, large white box: its front face is a flat quad at z = 0.5.
    const QByteArray scene = FrontCamera + cube("c", "\tsetAttr \".s\" -type \"double3\" 0.4 0.4 1 ;\n")
        + group("white", "1 1 1") + connectAttr("cShape.iog", "white.dsm") + lights;
    Image image;
    QVERIFY(draw(scene, &image));
    const QColor c = colorAt(image, project(QVector3D(0, 0, 0.5f)));
    // The face is just 0.4 wide and high, which keeps a near point light almost square to all of
    // it. At a corner, 4 units from the light in z, it gives 16 / 16.08 * 0.9975 = 0.993, or 253,
    // still within the tolerance of 3.
    QVERIFY2(near(c, expected, 3), qPrintable(names(c, expected)));
}

// The cone angle is the full angle, so half of it is used on either side of the axis. The two
// penumbra rows give the same zone, from 20 to 30 degrees: 40 / 2 widened by 10, and 60 / 2
// narrowed by 10.
void tst_PreviewFidelity::spotConeEdge_data()
{
    QTest::addColumn<double>("coneAngle");
    QTest::addColumn<double>("penumbra");

    QTest::newRow("40 degrees") << 40.0 << 0.0;
    QTest::newRow("70 degrees") << 70.0 << 0.0;
    QTest::newRow("40 degrees, 10 of penumbra outwards") << 40.0 << 10.0;
    QTest::newRow("60 degrees, 10 of penumbra inwards") << 60.0 << -10.0;
}

void tst_PreviewFidelity::spotConeEdge()
{
    QFETCH(double, coneAngle);
    QFETCH(double, penumbra);
    // A finely divided 20 x 20 plane facing the camera at z = 0 and a spot
    // light 8 units in front of it pointing straight at it.
    const double height = 8.0;
    // Each cell of the plane is 20 / 200 = 0.1 units, about one pixel, so the edge of the cone
    // stays sharp even if light is worked out at the vertices. The light's z of 8 has to agree
    // with the height above.
    const QByteArray scene = FrontCamera
        + "createNode transform -n \"p\";\ncreateNode mesh -n \"pShape\" -p \"p\";\n"
          "createNode polyPlane -n \"maker\";\n\tsetAttr \".w\" 20;\n\tsetAttr \".h\" 20;\n\tsetAttr \".sw\" 200;\n"
          "\tsetAttr \".sh\" 200;\n\tsetAttr \".ax\" -type \"double3\" 0 0 1 ;\n"
        + connectAttr("maker.out", "pShape.i")
        + "createNode transform -n \"spot\";\n\tsetAttr \".t\" -type \"double3\" 0 0 8 ;\n"
          "createNode spotLight -n \"spotShape\" -p \"spot\";\n\tsetAttr \".ca\" "
        + QByteArray::number(coneAngle) + ";\n\tsetAttr \".pa\" " + QByteArray::number(penumbra) + ";\n";
    Image image;
    QVERIFY(draw(scene, &image));
    const double pi = 3.14159265358979323846;
    const double half = coneAngle / 2;
    // The smaller of the two angles bounds the full light, whichever sign the penumbra has. For 40
    // and 10 that is 20 degrees, a radius of 8 * tan 20 = 2.91; the outer one is 8 * tan 30 =
    // 4.62.
    const double inner = height * std::tan(std::min(half, half + penumbra) * pi / 180);
    const double outer = height * std::tan(std::max(half, half + penumbra) * pi / 180);
    const int y = Height / 2;
    // Fully lit inside the inner radius, dark beyond the outer one, a pixel
    // of slack for the samples either side of each.
    const int insideX = int(std::floor(project(QVector3D(float(inner), 0, 0)).x())) - 1;
    const int outsideX = int(std::ceil(project(QVector3D(float(outer), 0, 0)).x())) + 1;
    // Guards the pixel reads below if a wider cone is added to the table. The widest one now, 70
    // degrees, reaches 5.6 units and column 156.
    QVERIFY(outsideX < Width);
    const int lit = int((image.pixel(insideX, y) >> 8) & 0xff);
    const int dark = int((image.pixel(outsideX, y) >> 8) & 0xff);
    QVERIFY2(lit > 40, qPrintable(QString::number(lit)));
    // Exactly 0 is expected, because the spot is the only light and it replaces the default one.
    QCOMPARE(dark, 0);
    QCOMPARE(int(image.pixel(outsideX, y) >> 24), 255); // the plane is there, unlit
    // With a penumbra the light fades over several pixels, so the sharp edge is tested for the
    // rows without one.
    if (penumbra == 0.0) {
        // A hard edge: light falls off within two pixels of it.
        const int edgeX = int(std::floor(project(QVector3D(float(inner), 0, 0)).x()));
        QVERIFY2(((image.pixel(edgeX + 2, y) >> 8) & 0xff) == 0, qPrintable(QString::number(edgeX)));
    }
}

// The colours are plain products: 0.2 0.4 0.6 times 255 gives 51, 102 and 153. group() names the
// shading group "sg" in each row, which emission() connects to the cube.
void tst_PreviewFidelity::emission_data()
{
    QTest::addColumn<QByteArray>("shader");
    QTest::addColumn<QColor>("expected");

    // Seen with only a light shining away from the camera, what shows is
    // what the surface gives off itself.
    QTest::newRow("lambert incandescence")
        << group("sg", "0.2 0.4 0.6", "lambert", ".ic") << QColor(51, 102, 153);
    QTest::newRow("blinn incandescence, long name")
        << group("sg", "0.6 0.4 0.2", "blinn", ".incandescence") << QColor(153, 102, 51);
    // The weight scales the colour: 0.5, 1 and 0.25 times 0.8 give 102, 204 and 51. The material
    // must be selected again, since group() ends with the shadingEngine as the current node.
    QTest::newRow("standardSurface emission")
        << group("sg", "0.5 1 0.25", "standardSurface", ".ec") + "select -ne sgMat;\n\tsetAttr \".e\" 0.8;\n"
        << QColor(102, 204, 51);
    // The colour is set but the weight is not, and its default of 0 must keep the surface dark.
    QTest::newRow("standardSurface emission weight 0") << group("sg", "0.5 1 0.25", "standardSurface", ".ec")
                                                       << QColor(0, 0, 0);
    QTest::newRow("usdPreviewSurface emissive colour")
        << group("sg", "0.4 0.2 0.8", "usdPreviewSurface", ".emissiveColor") << QColor(102, 51, 204);
    QTest::newRow("usdPreviewSurface emissive colour, as Maya writes it")
        << group("sg", "0.4 0.2 0.8", "usdPreviewSurface", ".ec") << QColor(102, 51, 204);
    QTest::newRow("pxrUsdPreviewSurface emissive colour")
        << group("sg", "0.2 0.8 0.4", "pxrUsdPreviewSurface", ".ec") << QColor(51, 204, 102);
}

void tst_PreviewFidelity::emission()
{
    QFETCH(QByteArray, shader);
    QFETCH(QColor, expected);
    // Turned 180 degrees about y, the light shines towards +z and misses the front face. It also
    // keeps the default light away, which would add the diffuse colour to what is measured.
    const QByteArray scene = FrontCamera + cube("c") + shader + connectAttr("cShape.iog", "sg.dsm")
        + "createNode transform -n \"l\";\n\tsetAttr \".r\" -type \"double3\" 0 180 0 ;\n"
          "createNode directionalLight -n \"lShape\" -p \"l\";\n";
    Image image;
    QVERIFY(draw(scene, &image));
    const QColor c = colorAt(image, project(QVector3D(0, 0, 0.5f)));
    QVERIFY2(near(c, expected), qPrintable(names(c, expected)));
}

// The two rows write the diffuse colour under its long and its short name, on the two variants of
// the node type.
void tst_PreviewFidelity::diffuseColours_data()
{
    QTest::addColumn<QByteArray>("shader");
    QTest::addColumn<QColor>("expected");

    QTest::newRow("pxrUsdPreviewSurface") << group("sg", "0.2 0.8 0.4", "pxrUsdPreviewSurface", ".diffuseColor")
                                          << QColor(51, 204, 102);
    // On this node ".dc" is the diffuse colour, while on a lambert, as group() uses it, ".dc" is
    // the diffuse weight. The name has to be read by node type.
    QTest::newRow("usdPreviewSurface") << group("sg", "0.4 0.2 0.8", "usdPreviewSurface", ".dc")
                                       << QColor(102, 51, 204);
}

void tst_PreviewFidelity::diffuseColours()
{
    QFETCH(QByteArray, shader);
    QFETCH(QColor, expected);
    // Under the default light the front face shows the colour itself.
    Image image;
    // No light is in the scene, so the default one shines along the view at full strength and the
    // colour comes through unchanged.
    QVERIFY(draw(FrontCamera + cube("c") + shader + connectAttr("cShape.iog", "sg.dsm"), &image));
    const QColor c = colorAt(image, project(QVector3D(0, 0, 0.5f)));
    QVERIFY2(near(c, expected), qPrintable(names(c, expected)));
}

// The rendered frame is 1 unless a row sets the start frame. "x" is the value of the curve there,
// which becomes the cube's translation.
void tst_PreviewFidelity::animation_data()
{
    QTest::addColumn<QByteArray>("curve");
    QTest::addColumn<double>("x"); // the translation at the rendered frame

    // Key times in frames, values in centimetres.
    QTest::newRow("linear") << QByteArray("\tsetAttr -s 2 \".ktv[0:1]\" 0 0 4 8;\n\tsetAttr -s 2 \".kit[0:1]\" 2 2;\n"
                                          "\tsetAttr -s 2 \".kot[0:1]\" 2 2;\n")
                            << 2.0;
    // The first key's value is held until the second one at frame 5. Interpolated linearly it
    // would be -1.8 at frame 1.
    QTest::newRow("step") << QByteArray("\tsetAttr -s 2 \".ktv[0:1]\" 0 -3 5 3;\n\tsetAttr -s 2 \".kot[0:1]\" 5 5;\n")
                          << -3.0;
    // Frame 1 comes before the first key at 5, so that key's 4 holds.
    QTest::newRow("constant before the first key") << QByteArray("\tsetAttr -s 2 \".ktv[0:1]\" 5 4 10 8;\n") << 4.0;
    // The last key is at frame -5 and its -4 holds from there on.
    QTest::newRow("constant after the last key") << QByteArray("\tsetAttr -s 2 \".ktv[0:1]\" -10 4 -5 -4;\n") << -4.0;
    // Flat tangents: a Hermite ease, halfway in time is halfway in value.
    QTest::newRow("flat") << QByteArray("\tsetAttr -s 2 \".ktv[0:1]\" 0 0 2 4;\n\tsetAttr -s 2 \".kit[0:1]\" 3 3;\n"
                                        "\tsetAttr -s 2 \".kot[0:1]\" 3 3;\n")
                          << 2.0;
    // Spline through three keys on a line stays on the line.
    QTest::newRow("spline") << QByteArray("\tsetAttr -s 3 \".ktv[0:2]\" -3 -3 0 0 3 3;\n"
                                          "\tsetAttr -s 3 \".kit[0:2]\" 9 9 9;\n\tsetAttr -s 3 \".kot[0:2]\" 9 9 9;\n")
                            << 1.0;
    // Fixed: leaving the first key at 4 cm a frame (96 a second at 24 fps)
    // and arriving flat at the second, two frames on: h(0.5) = 0.125 * 8.
    QTest::newRow("fixed") << QByteArray("\tsetAttr -s 2 \".ktv[0:1]\" 0 0 2 0;\n\tsetAttr -s 2 \".kit[0:1]\" 1 1;\n"
                                         "\tsetAttr -s 2 \".kot[0:1]\" 1 1;\n\tsetAttr -s 2 \".kix[0:1]\" 1 1;\n"
                                         "\tsetAttr -s 2 \".kiy[0:1]\" 0 0;\n\tsetAttr -s 2 \".kox[0:1]\" 1 1;\n"
                                         "\tsetAttr -s 2 \".koy[0:1]\" 96 0;\n")
                           << 1.0;
    // Auto and plateau flatten at an extreme key.
    QTest::newRow("auto, at a peak") << QByteArray("\tsetAttr -s 3 \".ktv[0:2]\" -5 0 1 3 7 0;\n"
                                                   "\tsetAttr -s 3 \".kit[0:2]\" 18 18 18;\n"
                                                   "\tsetAttr -s 3 \".kot[0:2]\" 18 18 18;\n")
                                     << 3.0;
    // The curve climbs 2 units a frame, so frame 3 gives 6, while frame 1 would give 2. The start
    // frame is set on a node the scene selects but does not create.
    QTest::newRow("render globals' start frame")
        << QByteArray("\tsetAttr -s 2 \".ktv[0:1]\" 0 0 4 8;\n\tsetAttr -s 2 \".kit[0:1]\" 2 2;\n"
                      "\tsetAttr -s 2 \".kot[0:1]\" 2 2;\nselect -ne :defaultRenderGlobals;\n\tsetAttr \".fs\" 3;\n")
        << 6.0;
}

void tst_PreviewFidelity::animation()
{
    QFETCH(QByteArray, curve);
    QFETCH(double, x);
    // The row's text follows the creation of the curve, so its setAttr statements reach it. The
    // connection at the end names both plugs and does not depend on the current node, which one
    // row changes.
    const QByteArray scene = FrontCamera + cube("c") + "createNode animCurveTL -n \"c_translateX\";\n" + curve
        + connectAttr("c_translateX.o", "c.tx");
    Image image;
    QVERIFY(draw(scene, &image));
    // A unit cube moved by x; its y and z extents stay centred on the origin.
    const QVector3D lo(float(x - 0.5), -0.5f, -0.5f), hi(float(x + 0.5), 0.5f, 0.5f);
    const QRectF expected = projectedBox(boxCorners(lo, hi));
    const QRect drawn = coverage(image);
    QVERIFY2(matches(drawn, expected), qPrintable(describe(drawn) + " against " + describe(expected)));
}

void tst_PreviewFidelity::nothingToDraw_data()
{
    QTest::addColumn<QByteArray>("scene");
    QTest::addColumn<QString>("named"); // empty: no warning

    QTest::newRow("USD stage")
        << QByteArray("createNode transform -n \"stage\";\ncreateNode mayaUsdProxyShape -n \"stageShape\" -p \"stage\";\n"
                      "\tsetAttr \".fp\" -type \"string\" \"shot.usd\";\n")
        << "1 USD proxy shape (USD stages are not read)";
    // Objects are counted by kind, with singular and plural wording, and the two curve shapes are
    // reported rather than their transforms.
    QTest::newRow("curves and joints")
        << QByteArray("createNode transform -n \"c\";\ncreateNode nurbsCurve -n \"cShape\" -p \"c\";\n"
                      "createNode transform -n \"d\";\ncreateNode nurbsCurve -n \"dShape\" -p \"d\";\n"
                      "createNode joint -n \"j\";\n")
        << "2 curves, 1 joint";
    // The file statement and its reference node describe one reference. "sharedReferenceNode" must
    // not add to the count.
    QTest::newRow("reference")
        << QByteArray("file -rdi 1 -ns \"set\" -rfn \"setRN\" \"set.ma\";\ncreateNode reference -n \"setRN\";\n"
                      "createNode reference -n \"sharedReferenceNode\";\n")
        << "1 file reference (not loaded)";
    QTest::newRow("nothing at all") << QByteArray() << "no polygon geometry";
    // The message differs from the one for a scene without meshes, so the user can tell hidden
    // geometry from none.
    QTest::newRow("a hidden mesh is there, not drawn")
        << cube("c", "\tsetAttr \".v\" no;\n") << "none of the scene's 1 mesh gives geometry";
    // The mesh has neither points of its own nor a node feeding it.
    QTest::newRow("an empty mesh is there, not drawn")
        << QByteArray("createNode transform -n \"e\";\ncreateNode mesh -n \"eShape\" -p \"e\";\n")
        << "none of the scene's 1 mesh gives geometry";
    // The control row: with something drawn, the warning must be absent.
    QTest::newRow("geometry") << cube("c") << QString();
}

void tst_PreviewFidelity::nothingToDraw()
{
    QFETCH(QByteArray, scene);
    QFETCH(QString, named);
    Image image;
    std::vector<std::string> warnings;
    // Having nothing to draw is not an error. Rendering succeeds and explains itself through the
    // warnings.
    QVERIFY(draw(FrontCamera + scene, &image, &warnings));
    QStringList lines;
    // Other warnings may appear as well, so just those that start with the agreed words are
    // collected.
    for (const std::string &w : warnings) {
        if (QString::fromStdString(w).startsWith(QLatin1String("nothing to draw")))
            lines << QString::fromStdString(w);
    }
    if (named.isEmpty()) {
        QVERIFY2(lines.isEmpty(), qPrintable(lines.join('\n')));
        QVERIFY(!coverage(image).isNull());
        return;
    }
    // One line is expected, which sums up all that was found.
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.front().contains(named), qPrintable(lines.front()));
    QVERIFY(coverage(image).isNull());
    // The picture keeps its size and is fully transparent, as the coverage above shows.
    QCOMPARE(image.width, Width);
}

void tst_PreviewFidelity::morePrimitives_data()
{
    QTest::addColumn<QByteArray>("maker");
    QTest::addColumn<QRectF>("extent"); // x and y range seen from +z, world units
    QTest::addColumn<bool>("hollow");   // nothing drawn at the centre

    const double pi = 3.14159265358979323846;
    const auto range = [](double left, double right, double bottom, double top) {
        // The smaller y goes in as the rectangle's top because QRectF expects y to grow downwards.
        // So in "extent" top() holds the lowest world y and bottom() the highest.
        return QRectF(QPointF(left, bottom), QPointF(right, top));
    };
    // polyPyramid: every edge as long as sideLength; a square base of unit
    // edges has its corners on the axes, 1/sqrt(2) out, and is as high.
    const double r4 = 1.0 / std::sqrt(2.0);
    QTest::newRow("polyPyramid defaults") << QByteArray("createNode polyPyramid -n \"maker\";\n")
                                          << range(-r4, r4, -r4 / 2, r4 / 2) << false;
    // Radius of a triangle with sides of 2: 2 / (2 * sin 60) = 1.155. The pyramid's height follows
    // from its slanted edges, also 2 long: sqrt(4 - 1.333) = 1.633.
    const double r3 = 2.0 / (2.0 * std::sin(pi / 3)), h3 = std::sqrt(4.0 - r3 * r3);
    // One base corner lies on +x at r3 and the other two at -r3 / 2, so the outline is not
    // symmetric. The height is centred on the origin.
    QTest::newRow("polyPyramid, three sides of 2")
        << QByteArray("createNode polyPyramid -n \"maker\";\n\tsetAttr \".w\" 2;\n\tsetAttr \".ns\" 3;\n")
        << range(-r3 / 2, r3, -h3 / 2, h3 / 2) << false;
    // polyPrism: length 2 along the axis, three sides 2 wide.
    QTest::newRow("polyPrism defaults") << QByteArray("createNode polyPrism -n \"maker\";\n") << range(-r3 / 2, r3, -1, 1)
                                        << false;
    // Four sides of 1 put the corners on the axes again, at 0.707, and the length of 3 reaches 1.5
    // up and down.
    QTest::newRow("polyPrism, four sides of 1, length 3")
        << QByteArray("createNode polyPrism -n \"maker\";\n\tsetAttr \".ns\" 4;\n\tsetAttr \".w\" 1;\n"
                      "\tsetAttr \".l\" 3;\n")
        << range(-r4, r4, -1.5, 1.5) << false;
    QTest::newRow("polyPipe defaults") << QByteArray("createNode polyPipe -n \"maker\";\n") << range(-1, 1, -1, 1)
                                       << false;
    // Looking along the axis the camera sees through the hole, so the centre must stay
    // transparent. A pipe with closed ends would have the same outline and fail there.
    QTest::newRow("polyPipe along z, seen down its hole")
        << QByteArray("createNode polyPipe -n \"maker\";\n\tsetAttr \".r\" 2;\n\tsetAttr \".ax\" -type \"double3\" 0 0 1 ;\n")
        << range(-2, 2, -2, 2) << true;
    QTest::newRow("polyDisc facing z") << QByteArray("createNode polyDisc -n \"maker\";\n\tsetAttr \".ax\" -type "
                                                     "\"double3\" 0 0 1 ;\n")
                                       << range(-1, 1, -1, 1) << false;
    // An octahedron's vertices lie on the axes, so the radius of 1.5 is its extent both ways.
    QTest::newRow("polyPlatonic octahedron")
        << QByteArray("createNode polyPlatonic -n \"maker\";\n\tsetAttr \".prim\" 2;\n\tsetAttr \".r\" 1.5;\n")
        << range(-1.5, 1.5, -1.5, 1.5) << false;
    // A tetrahedron's vertices are four corners of a cube. On a sphere of radius 1 each coordinate
    // is 1 / sqrt(3) = 0.577.
    const double t = 1.0 / std::sqrt(3.0);
    QTest::newRow("polyPlatonic tetrahedron") << QByteArray("createNode polyPlatonic -n \"maker\";\n\tsetAttr \".prim\" 3;\n")
                                              << range(-t, t, -t, t) << false;
    // The vertices are arrangements of 0, 1 and phi, scaled to length 1. The largest coordinate is
    // 1.618 / 1.902 = 0.851.
    const double phi = (1.0 + std::sqrt(5.0)) / 2.0, ico = phi / std::sqrt(1.0 + phi * phi);
    QTest::newRow("polyPlatonic icosahedron")
        << QByteArray("createNode polyPlatonic -n \"maker\";\n\tsetAttr \".prim\" 1;\n") << range(-ico, ico, -ico, ico)
        << false;
    // polyHelix: a tube of radius 0.4 wound three times round a helix 2
    // wide and 2 high.
    QTest::newRow("polyHelix defaults") << QByteArray("createNode polyHelix -n \"maker\";\n")
                                        << range(-1.4, 1.4, -1.4, 1.4) << false;
}

void tst_PreviewFidelity::morePrimitives()
{
    QFETCH(QByteArray, maker);
    QFETCH(QRectF, extent);
    QFETCH(bool, hollow);
    // An orthographic camera 10 units wide: 20 pixels a unit both ways,
    // the origin at the picture's centre.
    const QByteArray scene = "createNode transform -n \"cam\";\n\tsetAttr \".t\" -type \"double3\" 0 0 20 ;\n"
                             "createNode camera -n \"camShape\" -p \"cam\";\n\tsetAttr \".o\" yes;\n\tsetAttr \".ow\" 10;\n"
                             "createNode transform -n \"p\";\ncreateNode mesh -n \"pShape\" -p \"p\";\n"
        + maker + connectAttr("maker.out", "pShape.i");
    Image image;
    QVERIFY(draw(scene, &image));
    // The upper edge in the picture comes from extent.bottom(), the highest world y. For the
    // default prism, x from -0.577 to 1.155 and y from -1 to 1 give columns 88.5 to 123.1 and rows
    // 30 to 70.
    const QRectF expected(QPointF(Width / 2 + extent.left() * 20, Height / 2 - extent.bottom() * 20),
                          QPointF(Width / 2 + extent.right() * 20, Height / 2 - extent.top() * 20));
    const QRect drawn = coverage(image);
    QVERIFY2(matches(drawn, expected), qPrintable(describe(drawn) + " against " + describe(expected)));
    // Tells a solid from a hollow shape, which the outline alone cannot do.
    QCOMPARE(int(image.pixel(Width / 2, Height / 2) >> 24), hollow ? 0 : 255);
}

// The tests handle colours and rectangles as plain values and open no window, so an application
// object without a GUI is enough. The include below is needed because the class with Q_OBJECT is
// defined in this source file.
QTEST_GUILESS_MAIN(tst_PreviewFidelity)
#include "tst_previewfidelity.moc"
