// What the preview renderer draws for small scenes built here, checked
// against a pinhole camera model worked out independently in this file.

#include "mayapreview/math/parallel.h"
#include "mayapreview/previewrenderer.h"

#include <QRect>
#include <QVector3D>
#include <QtTest>

#include <cmath>

using namespace MayaPreview;

namespace
{

// A 2:1 picture, the size draw() uses unless told otherwise. project() has both numbers built in,
// so a test that compares with projectedBox() must draw at this size. The factor 2.0 in the
// vertical rows of filmFit_data() is this same ratio, and would have to change with it.
const int Width = 200;
const int Height = 100;

// A camera at (0, 0, 20) looking down -Z, 35 mm lens on a 36 mm film back.
const QByteArray FrontCamera = "createNode transform -n \"cam\";\n\tsetAttr \".t\" -type \"double3\" 0 0 20 ;\n"
                               "createNode camera -n \"camShape\" -p \"cam\";\n\tsetAttr \".fl\" 35;\n";

// Makes a unit cube reach from -1.5 to 1.5. Its front face, 18.5 units from FrontCamera, then
// projects to columns 84.2 to 115.8 and rows 34.2 to 65.8, so its edges run through the inside of
// pixels, which alphaIsCoverage() relies on to find partly covered ones.
const QByteArray Big = "\tsetAttr \".s\" -type \"double3\" 3 3 3 ;\n";

// Writes a transform, a mesh named after it with "Shape" added, and a polyCube with "Maker" added,
// joined by one connection. A setAttr without a node name goes to the node created or selected
// last, so attributes stand right behind the transform and apply to it. After the returned text
// the maker is the current node: a scene that wants to set something on the shape has to select it
// first.
QByteArray cube(const QByteArray &name, const QByteArray &attributes = QByteArray(),
                const QByteArray &parent = QByteArray())
{
    // An empty parent leaves out the -p flag altogether, which puts the transform at the top of
    // the scene.
    QByteArray s = "createNode transform -n \"" + name + "\"" + (parent.isEmpty() ? "" : " -p \"" + parent + "\"")
        + ";\n" + attributes + "createNode mesh -n \"" + name + "Shape\" -p \"" + name + "\";\n"
        + "createNode polyCube -n \"" + name + "Maker\";\n"
        + "connectAttr \"" + name + "Maker.out\" \"" + name + "Shape.i\";\n";
    return s;
}

// Takes the name of the shape, not of its transform, and derives the material's and the shading
// group's names from it, so two shapes in a scene don't collide. The attributes come before the
// shadingEngine is created, because after that line they would land on the group instead of the
// material. The shape joins the group through its own iog plug, which gives the whole mesh this
// material.
QByteArray material(const QByteArray &shape, const QByteArray &type, const QByteArray &attributes)
{
    return "createNode " + type + " -n \"" + shape + "Mat\";\n" + attributes + "createNode shadingEngine -n \""
        + shape + "SG\";\nconnectAttr \"" + shape + "Mat.oc\" \"" + shape + "SG.ss\";\nconnectAttr \"" + shape
        + ".iog\" \"" + shape + "SG.dsm\" -na;\n";
}

// The way from scene text to picture for the tests that need no warnings, thread count or other
// budgets. An empty camera name leaves the choice to the renderer, and a width or height of 0
// means that side is not forced, as resolution() uses it. The result is renderScene()'s own
// verdict, so a caller has to check it before looking at the image.
bool draw(const QByteArray &scene, Image *image, std::string *error = nullptr, const std::string &camera = {},
          int width = Width, int height = Height, size_t bandSampleBytes = Budget::MaxBandSampleBytes)
{
    RenderSettings settings;
    settings.camera = camera;
    settings.width = width;
    settings.height = height;
    settings.bandSampleBytes = bandSampleBytes;
    std::string ignored;
    // A caller that doesn't care about the message may pass no string; the local one then takes
    // it, so that renderScene() is handed a real string in either case.
    return renderScene(scene.constData(), size_t(scene.size()), settings, image, nullptr, error ? error : &ignored);
}

// Alpha sits in the top byte of the 32-bit pixel: 0x80ff0000 gives 128. The tests read it as
// coverage, 0 where nothing was drawn and 255 where a pixel is filled.
int alphaAt(const Image &image, int x, int y)
{
    return int(image.pixel(x, y) >> 24);
}

// Bounding box of every pixel with some coverage, in picture coordinates
// (top row 0); a null rect when nothing was drawn.
QRect coverage(const Image &image, const QRect &within = QRect())
{
    // A default QRect is null and stands for the whole picture. QRect's right() and bottom() name
    // the last column and row inside it, 199 and 99 for a 200 x 100 picture, which is why the
    // loops below run up to and including them. A rect given by the caller is not clipped, so it
    // must lie inside the picture.
    const QRect area = within.isNull() ? QRect(0, 0, image.width, image.height) : within;
    // Starts inside out, so that the first covered pixel replaces all four values. No pixel can
    // leave right at -1, so that value alone tells at the end whether anything was found.
    int left = image.width, right = -1, top = image.height, bottom = -1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (alphaAt(image, x, y) == 0)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    // The two-point constructor takes both corners as inside the rect: a single covered pixel at
    // (5, 7) gives a rect of width and height 1, which is not null and so stays distinct from an
    // empty picture.
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// Where a world point lands for FrontCamera with a horizontal film fit of
// the given half width (tangent of half the horizontal view angle).
QPointF project(const QVector3D &p, double halfWidth = 18.0 / 35.0)
{
    // The camera stands at z = 20 and looks down -Z, so the distance shrinks as z grows. The point
    // must be in front of it: at z = 20 the divisions below are by zero, and beyond that the
    // picture would come out mirrored.
    const double distance = 20.0 - p.z();
    const double aspect = double(Width) / Height;
    const double ndcX = p.x() / (distance * halfWidth);
    // The half height of the view is the half width over the picture's aspect, which keeps pixels
    // square. For the corner (0.5, 0.5, 0.5) the distance is 19.5, the half width there 10.03 and
    // the half height 5.01, giving about 0.050 across and 0.100 up.
    const double ndcY = p.y() / (distance * halfWidth / aspect);
    // Maps -1..1 to the picture's width and turns y over, since row 0 is at the top. The corner
    // (0.5, 0.5, 0.5) lands at about (104.99, 45.01).
    return QPointF((ndcX * 0.5 + 0.5) * Width, (0.5 - ndcY * 0.5) * Height);
}

// The pixels a box's projection touches: its corners' bounding box.
QRectF projectedBox(const QVector3D &lo, const QVector3D &hi, double halfWidth = 18.0 / 35.0)
{
    double left = 1e9, right = -1e9, top = 1e9, bottom = -1e9;
    // The bits of c pick low or high per axis, so c = 5 is high x, low y, high z. All eight
    // corners are needed because near and far faces each give some edges: for a box from x 1.5 to
    // 2.5 and z -0.5 to 0.5, the left edge comes from the far face (column 114.2, against 115.0
    // for the near one) and the right edge from the near face (124.9).
    for (int c = 0; c < 8; ++c) {
        const QVector3D p((c & 1) ? hi.x() : lo.x(), (c & 2) ? hi.y() : lo.y(), (c & 4) ? hi.z() : lo.z());
        const QPointF s = project(p, halfWidth);
        left = std::min(left, s.x());
        right = std::max(right, s.x());
        top = std::min(top, s.y());
        bottom = std::max(bottom, s.y());
    }
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

// A drawn rect matches a projected one when each edge lies within the pixel
// the projection's edge falls into, give or take one for sample placement.
bool matches(const QRect &drawn, const QRectF &expected)
{
    // Drawn edges are whole pixels, the right and bottom ones being the last covered, while
    // projected edges are exact positions. A box ending at 110.0 covers pixels up to 109 though
    // the floor is 110, so the tolerance of one is needed even for a perfect drawing. An edge
    // projected to 104.99 accepts 103, 104 or 105.
    return std::abs(drawn.left() - std::floor(expected.left())) <= 1
        && std::abs(drawn.right() - std::floor(expected.right())) <= 1
        && std::abs(drawn.top() - std::floor(expected.top())) <= 1
        && std::abs(drawn.bottom() - std::floor(expected.bottom())) <= 1;
}

// For failure messages. A QRect prints its last covered column and row, and an empty one shows as
// (0,0)-(-1,-1).
QString describe(const QRect &r)
{
    return QStringLiteral("(%1,%2)-(%3,%4)").arg(r.left()).arg(r.top()).arg(r.right()).arg(r.bottom());
}

// Here right and bottom are the exact edges rather than the last pixel inside, so a matching pair
// of messages can still differ by one there.
QString describe(const QRectF &r)
{
    return QStringLiteral("(%1,%2)-(%3,%4)").arg(r.left()).arg(r.top()).arg(r.right()).arg(r.bottom());
}

// Unpacks alpha, red, green and blue from the top byte down, the order Image keeps them in:
// 0xff204080 becomes red 32, green 64, blue 128 and alpha 255.
QColor colorAt(const Image &image, int x, int y)
{
    const uint32_t p = image.pixel(x, y);
    return QColor(int((p >> 16) & 0xff), int((p >> 8) & 0xff), int(p & 0xff), int(p >> 24));
}

// Lit, coloured cubes across the picture in front of a wall filling it,
// so that band edges cut through edges, blends and depth tests alike.
QByteArray litCubes()
{
    // At z = -5 the camera sees about 25 * 18 / 35 = 12.9 units to either side in a picture of the
    // usual size, and a unit plane scaled by 100 reaches 50, so the wall leaves no pixel empty.
    // Its axis is turned to +Z to face the camera. Cube "a" has a lambert of its own; cube "b" is
    // in no shading group and so goes down the path of unassigned meshes.
    return FrontCamera
        + "createNode transform -n \"wall\";\n\tsetAttr \".t\" -type \"double3\" 0 0 -5 ;\n"
          "\tsetAttr \".s\" -type \"double3\" 100 100 100 ;\ncreateNode mesh -n \"wallShape\" -p \"wall\";\n"
          "createNode polyPlane -n \"wallMaker\";\n\tsetAttr \".ax\" -type \"double3\" 0 0 1 ;\n"
          "connectAttr \"wallMaker.out\" \"wallShape.i\";\n"
        + cube("a", "\tsetAttr \".r\" -type \"double3\" 20 30 10 ;\n\tsetAttr \".s\" -type \"double3\" 6 6 6 ;\n")
        + material("aShape", "lambert", "\tsetAttr \".c\" -type \"float3\" 0.9 0.3 0.1 ;\n")
        + cube("b", "\tsetAttr \".t\" -type \"double3\" 4 -2 3 ;\n\tsetAttr \".r\" -type \"double3\" 45 0 45 ;\n")
        + "createNode transform -n \"l\";\n\tsetAttr \".t\" -type \"double3\" 5 5 10 ;\n"
          "createNode pointLight -n \"lShape\" -p \"l\";\n";
}

// The lit cubes, a smooth sphere beside them and a second light that
// lights only cube "a" and the sphere, the point light kept off cube "b":
// items drawn side by side with different lights, flat and smooth.
QByteArray lightLinkedCubes()
{
    // The point light is connected to defaultLightSet and so lights objects without a link, except
    // "b", which ignores it. The sun is in no set and reaches just what a link names. One link
    // names transforms ("a" and "sun"), the other shapes ("cShape" and "sunShape"), so both ways
    // of naming the ends are covered. The relationship lines come last, after the nodes they name.
    return litCubes()
        + "createNode transform -n \"c\";\n\tsetAttr \".t\" -type \"double3\" -5 3 2 ;\n"
          "\tsetAttr \".s\" -type \"double3\" 3 3 3 ;\ncreateNode mesh -n \"cShape\" -p \"c\";\n"
          "createNode polySphere -n \"cMaker\";\nconnectAttr \"cMaker.out\" \"cShape.i\";\n"
          "createNode transform -n \"sun\";\n\tsetAttr \".r\" -type \"double3\" -30 20 0 ;\n"
          "createNode directionalLight -n \"sunShape\" -p \"sun\";\n"
          "\tsetAttr \".cl\" -type \"float3\" 0.2 0.5 1 ;\n"
          "createNode lightLinker -s -n \"lightLinker1\";\n"
          "connectAttr \"l.iog\" \":defaultLightSet.dsm\" -na;\n"
          "relationship \"link\" \":lightLinker1\" \"a.message\" \"sun.message\";\n"
          "relationship \"link\" \":lightLinker1\" \"cShape.message\" \"sunShape.message\";\n"
          "relationship \"ignore\" \":lightLinker1\" \"b.message\" \"l.message\";\n";
}

// Lit cubes seen through three overlapping transparent cubes and a
// transparent smooth sphere: what is behind shows through in the same blend however the
// picture is split.
QByteArray transparentCubes()
{
    // The cubes are 4 units wide with centres at (-2, 1, 5), (0, 0, 6) and (2, -1, 7), turned by
    // 0, 25 and 50 degrees about y. Neighbours are closer than their size, so they run through one
    // another, and which one is in front changes within the picture. The tints differ per channel,
    // so a pixel's three channels blend by different amounts.
    QByteArray s = litCubes();
    const char *const tints[3] = {"0.5 0.5 0.5", "0.2 0.7 0.4", "0.9 0.1 0.6"};
    for (int i = 0; i < 3; ++i) {
        const QByteArray n = "t" + QByteArray::number(i);
        s += cube(n, "\tsetAttr \".t\" -type \"double3\" " + QByteArray::number(i * 2 - 2) + " "
                         + QByteArray::number(1 - i) + " " + QByteArray::number(5 + i) + " ;\n"
                         + "\tsetAttr \".r\" -type \"double3\" 10 " + QByteArray::number(25 * i) + " 0 ;\n"
                         + "\tsetAttr \".s\" -type \"double3\" 4 4 4 ;\n")
            + material(n + "Shape", "lambert",
                       "\tsetAttr \".c\" -type \"float3\" 0.2 0.5 0.9 ;\n\tsetAttr \".it\" -type \"float3\" "
                           + QByteArray(tints[i]) + " ;\n");
    }
    // The ball has radius 3 around (-3, -3, 8) and overlaps the first cube in the picture.
    // polySoftEdge with an angle of 180 sits between the sphere and the mesh. Being a phong, the
    // ball adds a highlight to the transparent blend, which the lambert cubes don't have.
    s += "createNode transform -n \"ball\";\n\tsetAttr \".t\" -type \"double3\" -3 -3 8 ;\n"
         "\tsetAttr \".s\" -type \"double3\" 3 3 3 ;\ncreateNode mesh -n \"ballShape\" -p \"ball\";\n"
         "createNode polySphere -n \"ballMaker\";\n"
         "createNode polySoftEdge -n \"soft\";\n\tsetAttr \".a\" 180;\n"
         "connectAttr \"ballMaker.out\" \"soft.ip\";\nconnectAttr \"soft.out\" \"ballShape.i\";\n"
        + material("ballShape", "phong",
                   "\tsetAttr \".c\" -type \"float3\" 1 0.8 0.2 ;\n\tsetAttr \".it\" -type \"float3\" 0.6 0.6 0.6 ;\n");
    return s;
}

// A smooth sphere of 24 x 16 faces split between six shading groups in
// runs of faces, lit by a point and a directional light.
QByteArray faceGroupedSphere()
{
    QByteArray s = FrontCamera
        + "createNode transform -n \"s\";\n\tsetAttr \".s\" -type \"double3\" 6 6 6 ;\n"
          "\tsetAttr \".r\" -type \"double3\" 30 40 0 ;\ncreateNode mesh -n \"sShape\" -p \"s\";\n"
          "createNode polySphere -n \"sMaker\";\n\tsetAttr \".sa\" 24;\n\tsetAttr \".sh\" 16;\n"
          "connectAttr \"sMaker.out\" \"sShape.i\";\n";
    // The sphere's subdivisions give 384 faces, so the last one is f[383]. The number must follow
    // .sa and .sh above, or the single faces counted back from the end below would name the wrong
    // ones.
    const int faces = 24 * 16;
    for (int g = 0; g < 6; ++g) {
        const QByteArray n = QByteArray::number(g);
        // Group g gets the 37 faces from g * 37 on and one more counted back from the end: group 0
        // has 0 to 36 and 383, group 5 has 185 to 221 and 283. The remaining faces are named by no
        // group, so the sphere also has a part without one. The select is needed in every round
        // because the shadingEngine was created last and the component list belongs to the shape.
        s += "createNode lambert -n \"m" + n + "\";\n\tsetAttr \".c\" -type \"float3\" "
            + QByteArray::number(0.15 * g + 0.1) + " " + QByteArray::number(0.9 - 0.12 * g) + " 0.5 ;\n"
            + "createNode shadingEngine -n \"sg" + n + "\";\nconnectAttr \"m" + n + ".oc\" \"sg" + n + ".ss\";\n"
            + "select -ne sShape;\n\tsetAttr \".iog[0].og[" + n + "].gcl\" -type \"componentList\" 2 \"f["
            + QByteArray::number(g * 37) + ":" + QByteArray::number(g * 37 + 36) + "]\" \"f["
            + QByteArray::number(faces - 1 - g * 20) + "]\";\n"
            + "connectAttr \"sShape.iog.og[" + n + "]\" \"sg" + n + ".dsm\" -na;\n";
    }
    return s + "createNode transform -n \"l\";\n\tsetAttr \".t\" -type \"double3\" -5 5 10 ;\n"
               "createNode pointLight -n \"lShape\" -p \"l\";\n"
               "createNode transform -n \"sun\";\n\tsetAttr \".r\" -type \"double3\" -30 20 0 ;\n"
               "createNode directionalLight -n \"sunShape\" -p \"sun\";\n\tsetAttr \".in\" 0.6;\n";
}

// Cubes under transforms that mirror them, one of them twice over, beside
// one that does not.
QByteArray mirroredCubes()
{
    // Cube "a" has one negative scale, which turns the winding of its faces around; "b" has two,
    // which cancel out; "c" has none. A renderer that tells front from back by winding alone would
    // treat "a" unlike the other two. The turns show several faces of each cube to the light.
    return FrontCamera
        + cube("a", "\tsetAttr \".t\" -type \"double3\" -4 1 0 ;\n\tsetAttr \".r\" -type \"double3\" 20 30 0 ;\n"
                    "\tsetAttr \".s\" -type \"double3\" -3 3 3 ;\n")
        + cube("b", "\tsetAttr \".t\" -type \"double3\" 0 -1 2 ;\n\tsetAttr \".r\" -type \"double3\" 10 50 0 ;\n"
                    "\tsetAttr \".s\" -type \"double3\" -2 -2 2 ;\n")
        + cube("c", "\tsetAttr \".t\" -type \"double3\" 4 0 0 ;\n\tsetAttr \".r\" -type \"double3\" 45 45 0 ;\n"
                    "\tsetAttr \".s\" -type \"double3\" 3 3 3 ;\n")
        + "createNode transform -n \"l\";\n\tsetAttr \".t\" -type \"double3\" 5 5 10 ;\n"
          "createNode pointLight -n \"lShape\" -p \"l\";\n";
}

// A floor reaching far behind the camera and a cube the near clip plane
// cuts through: triangles clipped against the near plane and the guard
// band.
QByteArray clippedFloor()
{
    // The floor is cut into 9 x 9 tiles of about 111 units. The middle tile reaches from z -55.6
    // to 55.6 and so passes under the camera at z = 20, with one part in view and one behind. The
    // small cube's centre is half a unit in front of the camera, so its nearest corners lie at or
    // behind the eye.
    return FrontCamera
        + "createNode transform -n \"floor\";\n\tsetAttr \".t\" -type \"double3\" 0 -3 0 ;\n"
          "\tsetAttr \".s\" -type \"double3\" 1000 1000 1000 ;\ncreateNode mesh -n \"floorShape\" -p \"floor\";\n"
          "createNode polyPlane -n \"floorMaker\";\n\tsetAttr \".sw\" 9;\n\tsetAttr \".sh\" 9;\n"
          "connectAttr \"floorMaker.out\" \"floorShape.i\";\n"
        + cube("a", "\tsetAttr \".t\" -type \"double3\" 1 0.5 19.5 ;\n\tsetAttr \".r\" -type \"double3\" 30 20 0 ;\n")
        + "createNode transform -n \"l\";\n\tsetAttr \".t\" -type \"double3\" 3 8 10 ;\n"
          "createNode pointLight -n \"lShape\" -p \"l\";\n";
}

// One face of many corners whose fan triangles each cover most of the
// picture, more than the pixel budget lets through.
// One face of about the given number of corners going back and forth
// over the same large triangle (0 1 2 1 2 ... 1 2 0), before a cube.
QByteArray overdrawnFan(int corners)
{
    // Three vertices and four edges: 0 goes from vertex 0 to 1, 1 from 1 to 2, 2 back from 2 to 1,
    // and 3 from 2 to 0. Having the middle edge in both directions lets the face run back and
    // forth along it with plain positive indices. The corners lie at 100 units, far outside the
    // view.
    QByteArray s = FrontCamera + "createNode transform -n \"f\";\ncreateNode mesh -n \"fShape\" -p \"f\";\n"
        + "\tsetAttr -s 3 \".vt[0:2]\" 0 -100 0 -100 100 0 100 100 0;\n"
        + "\tsetAttr -s 4 \".ed[0:3]\" 0 1 0 1 2 0 2 1 0 2 0 0;\n";
    // Each pair adds two corners, so the count comes out odd: 4000 asked for gives 1998 pairs and
    // 3999 corners, 1500 gives 1499. Fewer than five leaves the plain triangle. The face lists
    // edge 0, the pairs "1 2", then 1 and 3, which makes 3 + 2 * pairs, the number written after
    // "f"; the two must agree.
    const int pairs = std::max(0, (corners - 3) / 2);
    s += "\tsetAttr -s 1 \".fc[0]\" -type \"polyFaces\" f " + QByteArray::number(3 + 2 * pairs) + " 0";
    for (int i = 0; i < pairs; ++i)
        s += " 1 2";
    // The cube stands 5 units nearer than the fan and comes after it in the scene, so it is drawn
    // from whatever the budget has left by then.
    return s + " 1 3;\n" + cube("c", "\tsetAttr \".tz\" 5;\n");
}

// An inline mesh of n x n quads with soft edges, bumped towards the camera
// so that its smoothed normals differ from its faces', size 8 around
// (x, y).
QByteArray softInlineGrid(const QByteArray &name, int n, double x, double y)
{
    // n quads to a side need n + 1 vertices. Vertex (i, j) has the number j * v + i, which the
    // edge lists below count on.
    const int v = n + 1;
    QByteArray s = "createNode transform -n \"" + name + "\";\n\tsetAttr \".t\" -type \"double3\" "
        + QByteArray::number(x) + " " + QByteArray::number(y) + " 0 ;\ncreateNode mesh -n \"" + name
        + "Shape\" -p \"" + name + "\";\n\tsetAttr -s " + QByteArray::number(v * v) + " \".vt[0:"
        + QByteArray::number(v * v - 1) + "]\"";
    for (int j = 0; j < v; ++j) {
        for (int i = 0; i < v; ++i) {
            // u and w run from -0.5 to 0.5, so the grid spans -4 to 4 in x and y. The cosines
            // raise its middle to 3 and leave its corners near 0. The modulo term adds 0 to 1.2 in
            // a pattern that differs between neighbours, so adjoining faces tilt differently and a
            // smoothed normal can be told from a flat one.
            const double u = double(i) / n - 0.5, w = double(j) / n - 0.5;
            s += " " + QByteArray::number(u * 8) + " " + QByteArray::number(w * 8) + " "
                + QByteArray::number(3 * std::cos(u * 3) * std::cos(w * 3) + 0.3 * ((i * 7 + j * 3) % 5));
        }
    }
    // Horizontal edges come first, v rows of n, and vertical ones follow from this number on, n
    // rows of v. There are as many of one kind as of the other, hence twice this number in all.
    // The 1 that closes each edge marks it soft, where the other inline meshes here have 0.
    const int horizontal = v * n;
    s += ";\n\tsetAttr -s " + QByteArray::number(2 * horizontal) + " \".ed[0:"
        + QByteArray::number(2 * horizontal - 1) + "]\"";
    for (int j = 0; j < v; ++j) {
        for (int i = 0; i < n; ++i)
            s += " " + QByteArray::number(j * v + i) + " " + QByteArray::number(j * v + i + 1) + " 1";
    }
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < v; ++i)
            s += " " + QByteArray::number(j * v + i) + " " + QByteArray::number((j + 1) * v + i) + " 1";
    }
    s += ";\n\tsetAttr -s " + QByteArray::number(n * n) + " \".fc[0:" + QByteArray::number(n * n - 1)
        + "]\" -type \"polyFaces\"";
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            // A face walks bottom, right, top, left, counter-clockwise from the front. The last
            // two are walked against their direction, which the format writes as -edge - 1, since
            // a plain minus could not mark edge 0. For n = 2 the first face is 0 7 -3 -7: vertices
            // 0 to 1, 1 to 4, 4 to 3 and 3 to 0. Changing the order of the edge loops above breaks
            // these numbers.
            const int bottom = j * n + i, top = (j + 1) * n + i, left = horizontal + j * v + i;
            s += " f 4 " + QByteArray::number(bottom) + " " + QByteArray::number(left + 1) + " "
                + QByteArray::number(-top - 1) + " " + QByteArray::number(-left - 1);
        }
    }
    return s + ";\n";
}

// Soft-edged inline meshes, one of them copied by a transformGeometry
// into another mesh, lit by a point light.
QByteArray softInlineMeshes()
{
    // The grids have 144, 81, 400 and 25 faces, so work shared out by mesh or by face falls
    // unevenly. The matrix is written row by row: it halves the copy of "d" and moves it by (-6,
    // -3, 2), the last row. The original "d" stays visible, so one mesh is both drawn and used as
    // input.
    return FrontCamera + softInlineGrid("a", 12, -5, 2) + softInlineGrid("b", 9, 4, -1)
        + softInlineGrid("c", 20, 0, -3) + softInlineGrid("d", 5, 6, 3)
        + "createNode transform -n \"e\";\ncreateNode mesh -n \"eShape\" -p \"e\";\n"
          "createNode transformGeometry -n \"tg\";\n\tsetAttr \".txf\" -type \"matrix\" 0.5 0 0 0 0 0.5 0 0 0 0 "
          "0.5 0 -6 -3 2 1;\nconnectAttr \"dShape.w\" \"tg.ig\";\nconnectAttr \"tg.og\" \"eShape.i\";\n"
          "createNode transform -n \"l\";\n\tsetAttr \".t\" -type \"double3\" 5 5 10 ;\n"
          "createNode pointLight -n \"lShape\" -p \"l\";\n";
}

// Where the i-th of a scene's objects stands: eight to a row, in view of
// FrontCamera.
QByteArray gridPlace(int i, double scale = 0.8)
{
    // Places fill rows of eight from the lower left, five rows to a layer, then start again 3
    // units farther back. Place 10 stands at (-3.6, -2, 0). A layer spans -8.4 to 8.4 by -4 to 4,
    // inside the 10.3 by 5.1 half extents the camera sees at z = 0. The turns stay within 20 to 59
    // and 30 to 79 degrees, so no cube is seen exactly face on.
    const QByteArray x = QByteArray::number((i % 8) * 2.4 - 8.4), y = QByteArray::number((i / 8 % 5) * 2.0 - 4.0);
    const QByteArray z = QByteArray::number(-(i / 40) * 3);
    const QByteArray k = QByteArray::number(scale);
    return "\tsetAttr \".t\" -type \"double3\" " + x + " " + y + " " + z + " ;\n\tsetAttr \".r\" -type \"double3\" "
        + QByteArray::number(20 + i * 7 % 40) + " " + QByteArray::number(30 + i * 13 % 50) + " 0 ;\n"
        + "\tsetAttr \".s\" -type \"double3\" " + k + " " + k + " " + k + " ;\n";
}

// The shape is created last and carries no geometry of its own; connect() has to feed it
// afterwards. The placement goes on the transform, so the histories built on it work in the
// object's own space. Place numbers must differ within a scene, or objects land on one another.
QByteArray shapeNode(const QByteArray &name, int place, const QByteArray &type = "mesh")
{
    return "createNode transform -n \"" + name + "\";\n" + gridPlace(place) + "createNode " + type + " -n \"" + name
        + "Shape\" -p \"" + name + "\";\n";
}

// One node of a construction history. The attributes follow its creation at once and therefore
// apply to it.
QByteArray step(const QByteArray &type, const QByteArray &name, const QByteArray &attributes)
{
    return "createNode " + type + " -n \"" + name + "\";\n" + attributes;
}

// Without the -na flag the target has to be named in full, index included, as in "unite.ip[1]".
QByteArray connect(const QByteArray &from, const QByteArray &to)
{
    return "connectAttr \"" + from + "\" \"" + to + "\";\n";
}

// count objects, each with a history of its own: cubes extruded, smoothed
// and moved, spheres and, with surfaces, NURBS spheres; their sizes differ
// from one to the next.
QByteArray historyMeshes(int count, bool surfaces = true)
{
    QByteArray s = FrontCamera
        + "createNode transform -n \"l\";\n\tsetAttr \".t\" -type \"double3\" 5 5 10 ;\n"
          "createNode pointLight -n \"lShape\" -p \"l\";\n";
    // With surfaces the kinds repeat every four objects (two cubes, a sphere, a NURBS sphere),
    // without them every three, so case 3 is not reached then. Sizes come from i itself: object 5
    // with surfaces is a cube of 3 x 3 divisions smoothed twice, object 6 a sphere of 12 segments.
    // Objects that cost different amounts finish out of order on several threads, which is what
    // the comparisons are after.
    for (int i = 0; i < count; ++i) {
        const QByteArray m = "m" + QByteArray::number(i);
        const QByteArray divisions = QByteArray::number(i % 3 + 1);
        switch (i % (surfaces ? 4 : 3)) {
        case 3:
            s += shapeNode(m, i, "nurbsSurface")
                + step("makeNurbSphere", m + "Maker", "\tsetAttr \".s\" " + QByteArray::number(4 + i % 5) + ";\n")
                + connect(m + "Maker.os", m + "Shape.cr");
            break;
        case 2:
            s += shapeNode(m, i)
                + step("polySphere", m + "Maker",
                       "\tsetAttr \".sa\" " + QByteArray::number(6 + i) + ";\n\tsetAttr \".sh\" 5;\n")
                + step("polyMoveVertex", m + "Move",
                       "\tsetAttr \".ics\" -type \"componentList\" 1 \"vtx[0:4]\";\n\tsetAttr \".ty\" 0.3;\n")
                + connect(m + "Maker.out", m + "Move.ip") + connect(m + "Move.out", m + "Shape.i");
            break;
        default:
            // The longest chain, maker to extrude to smooth to move to shape. Each step needs the
            // finished mesh of the one before, so a budget can stop it at several points. The
            // smoothing makes the bulk of the geometry, and the move after it works on the first
            // four vertices, which exist whatever the divisions.
            s += shapeNode(m, i)
                + step("polyCube", m + "Maker",
                       "\tsetAttr \".sw\" " + divisions + ";\n\tsetAttr \".sh\" " + divisions + ";\n")
                + step("polyExtrudeFace", m + "Extrude",
                       "\tsetAttr \".ics\" -type \"componentList\" 1 \"f[0]\";\n\tsetAttr \".ltz\" 0.4;\n")
                + step("polySmoothFace", m + "Smooth", "\tsetAttr \".dv\" " + QByteArray::number(i % 2 + 1) + ";\n")
                + step("polyMoveVertex", m + "Move",
                       "\tsetAttr \".ics\" -type \"componentList\" 1 \"vtx[0:3]\";\n\tsetAttr \".ty\" 0.2;\n")
                + connect(m + "Maker.out", m + "Extrude.ip") + connect(m + "Extrude.out", m + "Smooth.ip")
                + connect(m + "Smooth.out", m + "Move.ip") + connect(m + "Move.out", m + "Shape.i");
        }
    }
    return s;
}

// One smoothed cube feeding count shapes, each through a move of its own,
// beside a sphere of its own history; the first shape's mesh goes on
// through another shape, and the last two are united into one more. With
// pastTheBudget one more shape smooths the cube far past the budget.
QByteArray sharedHistory(int count, bool pastTheBudget = false)
{
    // The result of baseSmooth is read by the moves of several shapes. However many threads ask
    // for it, the outcome and the budget charged for it have to be as on one thread.
    QByteArray s = FrontCamera
        + step("polyCube", "base", "\tsetAttr \".sw\" 3;\n\tsetAttr \".sh\" 2;\n")
        + step("polySmoothFace", "baseSmooth", "\tsetAttr \".dv\" 2;\n") + connect("base.out", "baseSmooth.ip");
    for (int i = 0; i < count; ++i) {
        const QByteArray m = "s" + QByteArray::number(i);
        // Shape i moves vertices i to i + 20 by 0.1 * (i + 1): for i = 2 that is vtx[2:22] by 0.3.
        // No two shapes come out alike, so a move that altered the shared mesh itself or reached
        // the wrong shape would show. The shared shapes take the even places and the independent
        // spheres the odd ones, so the two kinds alternate in the scene.
        s += shapeNode(m, 2 * i)
            + step("polyMoveVertex", m + "Move",
                   "\tsetAttr \".ics\" -type \"componentList\" 1 \"vtx[" + QByteArray::number(i) + ":"
                       + QByteArray::number(i + 20) + "]\";\n\tsetAttr \".tz\" " + QByteArray::number(0.1 * (i + 1))
                       + ";\n")
            + connect("baseSmooth.out", m + "Move.ip") + connect(m + "Move.out", m + "Shape.i");
        const QByteArray own = "o" + QByteArray::number(i);
        s += shapeNode(own, 2 * i + 1)
            + step("polySphere", own + "Maker", "\tsetAttr \".sa\" " + QByteArray::number(8 + 2 * i) + ";\n")
            + connect(own + "Maker.out", own + "Shape.i");
    }
    // This shape depends on another shape's mesh, not on a step: s0Shape has to be evaluated
    // before the copy, which then shifts it up by half a unit.
    s += shapeNode("copied", 2 * count)
        + step("transformGeometry", "copy",
               "\tsetAttr \".txf\" -type \"matrix\" 1 0 0 0 0 1 0 0 0 0 1 0 0 0.5 0 1;\n")
        + connect("s0Shape.w", "copy.ig") + connect("copy.og", "copiedShape.i");
    // The union needs two different shapes; with a count of 1 the second name would be "s-1". The
    // later shape goes in first, so the order of inputs is not the order of the scene.
    if (count >= 2) {
        s += shapeNode("united", 2 * count + 1) + step("polyUnite", "unite", "")
            + connect("s" + QByteArray::number(count - 1) + "Shape.w", "unite.ip[0]")
            + connect("s" + QByteArray::number(count - 2) + "Shape.w", "unite.ip[1]")
            + connect("unite.out", "unitedShape.i");
    }
    // Smoothing multiplies the faces with every division, so 1000 of them exceed any budget. The
    // step hangs on the shared cube and stands at the end of the scene, so the refusal comes after
    // the steps that fit.
    if (pastTheBudget)
        s += shapeNode("over", 2 * count + 2) + step("polySmoothFace", "overSmooth", "\tsetAttr \".dv\" 1000;\n")
            + connect("baseSmooth.out", "overSmooth.ip") + connect("overSmooth.out", "overShape.i");
    return s;
}

// count shapes, each the union, difference or intersection (in turn) of a
// cube and a smaller one across its corner.
QByteArray booleanShapes(int count)
{
    QByteArray s = FrontCamera;
    for (int i = 0; i < count; ++i) {
        const QByteArray m = "b" + QByteArray::number(i);
        // Cube A spans -0.5 to 0.5. B is 0.6 wide and moved by 0.4 along each axis, so it spans
        // 0.1 to 0.7: the two share a corner block from 0.1 to 0.5 and B sticks out of A. That way
        // the three operations give three different, non-empty results. Three shapes are enough to
        // have each operation once; eight repeat them.
        s += shapeNode(m, i) + step("polyCube", m + "A", "")
            + step("polyCube", m + "B", "\tsetAttr \".w\" 0.6;\n\tsetAttr \".h\" 0.6;\n\tsetAttr \".d\" 0.6;\n")
            + step("polyCBoolOp", m + "Op",
                   "\tsetAttr \".op\" " + QByteArray::number(i % 3 + 1)
                       + ";\n\tsetAttr \".im[1]\" -type \"matrix\" 1 0 0 0 0 1 0 0 0 0 1 0 0.4 0.4 0.4 1;\n")
            + connect(m + "A.out", m + "Op.ip[0]") + connect(m + "B.out", m + "Op.ip[1]")
            + connect(m + "Op.out", m + "Shape.i");
    }
    return s;
}

// count cubes, each with a step that cannot be evaluated, of five kinds in
// turn: a type nothing knows, a tweak of absolute offsets, a union of
// nothing, a loop of two moves, smoothing far past the geometry budget.
QByteArray hostileSteps(int count)
{
    QByteArray s = FrontCamera;
    for (int i = 0; i < count; ++i) {
        const QByteArray m = "h" + QByteArray::number(i);
        // Each shape gets a sound polyCube as well, though the union and the loop below leave it
        // unconnected.
        s += shapeNode(m, i) + step("polyCube", m + "Maker", "");
        switch (i % 5) {
        case 0:
            s += step("notAStep", m + "Odd", "") + connect(m + "Maker.out", m + "Odd.ip")
                + connect(m + "Odd.out", m + "Shape.i");
            break;
        case 1:
            // Turning .rtw off makes the tweak's values absolute positions rather than offsets.
            // evaluationThreads_data() expects the warning about this step for h1Shape, the second
            // object.
            s += step("tweak", m + "Tweak", "\tsetAttr \".rtw\" 0;\n") + connect(m + "Maker.out", m + "Tweak.ip[0].ig")
                + connect(m + "Tweak.og[0]", m + "Shape.i");
            break;
        case 2:
            // The union has no inputs at all, so there is no mesh to pass on either.
            s += step("polyUnite", m + "Unite", "") + connect(m + "Unite.out", m + "Shape.i");
            break;
        case 3:
            // A feeds B and B feeds A, with the shape reading B. Evaluation has to notice that it
            // came back to a step still in progress, or it would not end; on several threads it
            // could also wait for itself.
            s += step("polyMoveVertex", m + "A", "") + step("polyMoveVertex", m + "B", "")
                + connect(m + "A.out", m + "B.ip") + connect(m + "B.out", m + "A.ip")
                + connect(m + "B.out", m + "Shape.i");
            break;
        default:
            // The fifth kind, so it appears from a count of 5 on. That is why the rows using this
            // scene expect the budget to refuse something at 5 or more and not at 4.
            s += step("polySmoothFace", m + "Smooth", "\tsetAttr \".dv\" 1000;\n")
                + connect(m + "Maker.out", m + "Smooth.ip") + connect(m + "Smooth.out", m + "Shape.i");
        }
    }
    return s;
}

// Triangles of many heights, each leaning its own way and a little nearer
// than the one before, more than the pixel budget lets through: where the
// budget cuts them short decides which one shows in each row.
QByteArray overdrawnSlopes(int count)
{
    QByteArray vertices, edges, faces;
    for (int k = 0; k < count; ++k) {
        // Depths climb from -4 to just under 4, so later triangles tend to be nearer. The
        // remainders scatter the rest repeatably: tops from -30 to 40, leans from -6 to 6 and
        // apexes from -20 to 20. For k = 1 they give a top of 8, a lean of -5 and an apex at 11.
        // The products stay within int for the 6000 used here; 104729 * k would overflow from
        // about 20,500 on.
        const double z = -4.0 + 8.0 * k / count, top = -30.0 + double((k * 7919) % 71);
        const double lean = double((k * 104729) % 13) - 6.0, apex = double((k * 31) % 41) - 20.0;
        vertices += " -60 -40 " + QByteArray::number(z) + " 60 -40 " + QByteArray::number(z) + " "
            + QByteArray::number(apex) + " " + QByteArray::number(top) + " " + QByteArray::number(z + lean);
        // Every triangle has three vertices and three edges of its own, and edge 3k + m starts at
        // vertex 3k + m. So the same three numbers name the vertices in the edge list and the
        // edges in the face list.
        const QByteArray a = QByteArray::number(3 * k), b = QByteArray::number(3 * k + 1),
                         c = QByteArray::number(3 * k + 2);
        edges += " " + a + " " + b + " 0 " + b + " " + c + " 0 " + c + " " + a + " 0";
        faces += " f 3 " + a + " " + b + " " + c;
    }
    // Vertices and edges are equally many, so this count and last index serve both lists.
    const QByteArray n = QByteArray::number(3 * count), last = QByteArray::number(3 * count - 1);
    return FrontCamera + "createNode transform -n \"f\";\ncreateNode mesh -n \"fShape\" -p \"f\";\n\tsetAttr -s " + n
        + " \".vt[0:" + last + "]\"" + vertices + ";\n\tsetAttr -s " + n + " \".ed[0:" + last + "]\"" + edges
        + ";\n\tsetAttr -s " + QByteArray::number(count) + " \".fc[0:" + QByteArray::number(count - 1)
        + "]\" -type \"polyFaces\"" + faces + ";\n";
}

} // namespace

// Qt Test runs a slot once for each row that the slot of the same name ending in _data adds, and
// once if there is none. The scenes are text built by the functions above and each test draws into
// images of its own, so no test depends on another having run. The earlier tests compare with
// positions and colours worked out by hand, the later ones (bands, threads, evaluation) compare
// one drawing of a scene with another.
class tst_PreviewDrawing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void coverage_data();
    void coverage();
    void primitives_data();
    void primitives();
    void orthographicKeepsSizes();
    void filmFit_data();
    void filmFit();
    void nearerHidesFarther_data();
    void nearerHidesFarther();
    void shading_data();
    void shading();
    void alphaIsCoverage();
    void nothingDrawn_data();
    void nothingDrawn();
    void instances();
    void cameraChoice_data();
    void cameraChoice();
    void unknownCamera();
    void sceneWithoutCamera();
    void resolution_data();
    void resolution();
    void bands_data();
    void bands();
    void threads_data();
    void threads();
    void evaluationThreads_data();
    void evaluationThreads();
    void smoothedBeforeHistory();
    void passBudgetWhateverTheThreads();
};

// A row holds a scene and the box, in world units, that its object must fill; coverage() projects
// that box and compares outlines. The boxes are worked out by hand from the attributes, not taken
// from the renderer. Colour plays no part, so the scenes need no lights.
void tst_PreviewDrawing::coverage_data()
{
    QTest::addColumn<QByteArray>("scene");
    QTest::addColumn<QVector3D>("lo");
    QTest::addColumn<QVector3D>("hi");

    const QVector3D half(0.5f, 0.5f, 0.5f);
    QTest::newRow("unit cube") << FrontCamera + cube("c") << -half << half;
    QTest::newRow("translated") << FrontCamera + cube("c", "\tsetAttr \".t\" -type \"double3\" 2 1 0 ;\n")
                                << QVector3D(1.5f, 0.5f, -0.5f) << QVector3D(2.5f, 1.5f, 0.5f);
    QTest::newRow("translated, long name")
        << FrontCamera + cube("c", "\tsetAttr \".translate\" -type \"double3\" 2 1 0 ;\n")
        << QVector3D(1.5f, 0.5f, -0.5f) << QVector3D(2.5f, 1.5f, 0.5f);
    QTest::newRow("translate components") << FrontCamera + cube("c", "\tsetAttr \".tx\" 2;\n\tsetAttr \".ty\" 1;\n")
                                          << QVector3D(1.5f, 0.5f, -0.5f) << QVector3D(2.5f, 1.5f, 0.5f);
    // The parent's scale applies to the child's offset as well: y from 0.5 to 1.5 becomes 1 to 3.
    // The parent's shift of 1 comes after the scale, taking x from -1..1 to 0..2.
    QTest::newRow("parented and scaled")
        << FrontCamera + "createNode transform -n \"p\";\n\tsetAttr \".t\" -type \"double3\" 1 0 0 ;\n"
               "\tsetAttr \".s\" -type \"double3\" 2 2 2 ;\n"
               + cube("c", "\tsetAttr \".t\" -type \"double3\" 0 1 0 ;\n", "p")
        << QVector3D(0, 1, -1) << QVector3D(2, 3, 1);
    // A quarter turn about z takes the child's offset (2, 0, 0) to (0, 2, 0).
    QTest::newRow("rotated parent")
        << FrontCamera + "createNode transform -n \"p\";\n\tsetAttr \".r\" -type \"double3\" 0 0 90 ;\n"
               + cube("c", "\tsetAttr \".t\" -type \"double3\" 2 0 0 ;\n", "p")
        << QVector3D(-0.5f, 1.5f, -0.5f) << QVector3D(0.5f, 2.5f, 0.5f);
    // The unit line has to come first in the scene, before the angles it applies to. The angle is
    // a quarter turn, so the expected box is the one of the row in degrees.
    QTest::newRow("rotated parent, radians")
        << "currentUnit -l centimeter -a radian;\n" + FrontCamera
               + "createNode transform -n \"p\";\n\tsetAttr \".r\" -type \"double3\" 0 0 1.5707963267948966 ;\n"
               + cube("c", "\tsetAttr \".t\" -type \"double3\" 2 0 0 ;\n", "p")
        << QVector3D(-0.5f, 1.5f, -0.5f) << QVector3D(0.5f, 2.5f, 0.5f);
    QTest::newRow("rotation order")
        // xyz: 90 about x takes -z to +y, then 90 about z takes +y to -x.
        << FrontCamera + "createNode transform -n \"p\";\n\tsetAttr \".r\" -type \"double3\" 90 0 90 ;\n"
               + cube("c", "\tsetAttr \".t\" -type \"double3\" 0 0 -2 ;\n", "p")
        << QVector3D(-2.5f, -0.5f, -0.5f) << QVector3D(-1.5f, 0.5f, 0.5f);
    QTest::newRow("rotate order zyx")
        << FrontCamera + "createNode transform -n \"p\";\n\tsetAttr \".r\" -type \"double3\" 90 0 90 ;\n"
               "\tsetAttr \".ro\" 5;\n"
               + cube("c", "\tsetAttr \".t\" -type \"double3\" 0 0 -2 ;\n", "p")
        // zyx: z first leaves -z alone, then x takes it to +y.
        << QVector3D(-0.5f, 1.5f, -0.5f) << QVector3D(0.5f, 2.5f, 0.5f);
    // A half turn about the corner (0.5, 0.5) carries the cube's centre from the origin to (1, 1).
    // Without the pivot the cube would land on itself.
    QTest::newRow("rotate pivot")
        << FrontCamera + cube("c", "\tsetAttr \".r\" -type \"double3\" 0 0 180 ;\n"
                                   "\tsetAttr \".rp\" -type \"double3\" 0.5 0.5 0 ;\n")
        << QVector3D(0.5f, 0.5f, -0.5f) << QVector3D(1.5f, 1.5f, 0.5f);
    // Scaling about x = 0.5 keeps that side where it is: -0.5 goes to 0.5 + 2 * (-1) = -1.5.
    QTest::newRow("scale pivot")
        << FrontCamera + cube("c", "\tsetAttr \".s\" -type \"double3\" 2 1 1 ;\n"
                                   "\tsetAttr \".sp\" -type \"double3\" 0.5 0 0 ;\n")
        << QVector3D(-1.5f, -0.5f, -0.5f) << QVector3D(0.5f, 0.5f, 0.5f);
    // There is no rotation here, so the pivot's translation must move the cube by itself.
    QTest::newRow("rotate pivot translate")
        << FrontCamera + cube("c", "\tsetAttr \".rpt\" -type \"double3\" 1 0 0 ;\n") << QVector3D(0.5f, -0.5f, -0.5f)
        << QVector3D(1.5f, 0.5f, 0.5f);
    QTest::newRow("shear")
        // x' = x + xy * y: the top face moves right, the bottom one left.
        << FrontCamera + cube("c", "\tsetAttr \".sh\" -type \"double3\" 1 0 0 ;\n") << QVector3D(-1, -0.5f, -0.5f)
        << QVector3D(1, 0.5f, 0.5f);
    // The camera sets no focal length, so the row also checks that the default view is that of
    // FrontCamera; projectedBox() assumes it. The expected box is given in the camera's own axes,
    // with the cube's z extent of 2 written as x.
    QTest::newRow("camera turned to look along -x")
        << "createNode transform -n \"cam\";\n\tsetAttr \".t\" -type \"double3\" 20 0 0 ;\n"
           "\tsetAttr \".r\" -type \"double3\" 0 90 0 ;\n"
           "createNode camera -n \"camShape\" -p \"cam\";\n"
               + cube("c", "\tsetAttr \".s\" -type \"double3\" 1 1 2 ;\n")
        // Seen from +x the cube's z extent lies across the picture.
        << QVector3D(-1, -0.5f, -0.5f) << QVector3D(1, 0.5f, 0.5f);
    // The face walks edge 0 from vertex 0 to 1, edge 2 from 1 to 3, then edge 3 (-4) and edge 1
    // (-2) backwards to 2 and 0. The text breaks the line inside the command and adds a "mu" entry
    // for texture coordinates, which the reader has to get past without taking it for part of the
    // face.
    QTest::newRow("inline mesh")
        << FrontCamera + "createNode transform -n \"q\";\ncreateNode mesh -n \"qShape\" -p \"q\";\n"
               "\tsetAttr -s 4 \".vt[0:3]\" -1 -1 0 2 -1 0 -1 1 0 2 1 0;\n"
               "\tsetAttr -s 4 \".ed[0:3]\" 0 1 0 0 2 0 1 3 0 2 3 0;\n"
               "\tsetAttr -ch 4 \".fc[0]\" -type \"polyFaces\" \n\t\tf 4 0 2 -4 -2\n\t\tmu 0 4 0 1 3 2;\n"
        << QVector3D(-1, -1, 0) << QVector3D(2, 1, 0);
    // The .pt values are offsets added to the vertices, here 1 in x, moving the span from -1..2 to
    // 0..3. They stand before .vt in the text, so they have to be kept until the vertices are
    // known.
    QTest::newRow("inline mesh with tweaks")
        << FrontCamera + "createNode transform -n \"q\";\ncreateNode mesh -n \"qShape\" -p \"q\";\n"
               "\tsetAttr -s 4 \".pt[0:3]\" -type \"float3\" 1 0 0 1 0 0 1 0 0 1 0 0;\n"
               "\tsetAttr -s 4 \".vt[0:3]\" -1 -1 0 2 -1 0 -1 1 0 2 1 0;\n"
               "\tsetAttr -s 4 \".ed[0:3]\" 0 1 0 0 2 0 1 3 0 2 3 0;\n"
               "\tsetAttr -ch 4 \".fc[0]\" -type \"polyFaces\" f 4 0 2 -4 -2;\n"
        << QVector3D(0, -1, 0) << QVector3D(3, 1, 0);
}

void tst_PreviewDrawing::coverage()
{
    QFETCH(QByteArray, scene);
    QFETCH(QVector3D, lo);
    QFETCH(QVector3D, hi);
    Image image;
    std::string error;
    QVERIFY2(draw(scene, &image, &error), error.c_str());
    // The leading colons pick the helper above; inside the class the plain name means this test
    // slot. For the row "translated" the projection gives columns 114.2 to 124.9 and rows 35.0 to
    // 45.3, so the drawn rect should be about (114,35)-(124,45).
    const QRect drawn = ::coverage(image);
    const QRectF expected = projectedBox(lo, hi);
    QVERIFY2(matches(drawn, expected),
             qPrintable(QStringLiteral("drawn %1, expected %2").arg(describe(drawn), describe(expected))));
}

void tst_PreviewDrawing::primitives_data()
{
    // Whatever else a row creates, the node to draw must be called "maker", as primitives()
    // connects maker.out to the mesh. Only x and y of the boxes are compared, since an
    // orthographic view straight along z shows no depth.
    QTest::addColumn<QByteArray>("maker");
    QTest::addColumn<QVector3D>("lo");
    QTest::addColumn<QVector3D>("hi");

    // Seen by an orthographic camera 10 units wide, from +z.
    QTest::newRow("polyCube defaults") << QByteArray("createNode polyCube -n \"maker\";\n")
                                       << QVector3D(-0.5f, -0.5f, 0) << QVector3D(0.5f, 0.5f, 0);
    // The depth and the extra divisions must leave the outline as it is.
    QTest::newRow("polyCube sized") << QByteArray("createNode polyCube -n \"maker\";\n\tsetAttr \".w\" 2;\n"
                                                  "\tsetAttr \".h\" 3;\n\tsetAttr \".d\" 4;\n\tsetAttr \".sw\" 3;\n")
                                    << QVector3D(-1, -1.5f, 0) << QVector3D(1, 1.5f, 0);
    QTest::newRow("polyCube long names")
        << QByteArray("createNode polyCube -name \"maker\";\n\tsetAttr \".width\" 2;\n\tsetAttr \".height\" 3;\n")
        << QVector3D(-1, -1.5f, 0) << QVector3D(1, 1.5f, 0);
    QTest::newRow("polySphere defaults") << QByteArray("createNode polySphere -n \"maker\";\n") << QVector3D(-1, -1, 0)
                                         << QVector3D(1, 1, 0);
    QTest::newRow("polySphere radius") << QByteArray("createNode polySphere -n \"maker\";\n\tsetAttr \".r\" 3;\n")
                                       << QVector3D(-3, -3, 0) << QVector3D(3, 3, 0);
    QTest::newRow("polyCylinder defaults") << QByteArray("createNode polyCylinder -n \"maker\";\n")
                                           << QVector3D(-1, -1, 0) << QVector3D(1, 1, 0);
    // The axis turns the height of 6 across the picture while the default radius of 1 gives the
    // extent up and down.
    QTest::newRow("polyCylinder along x")
        << QByteArray("createNode polyCylinder -n \"maker\";\n\tsetAttr \".h\" 6;\n"
                      "\tsetAttr \".ax\" -type \"double3\" 1 0 0 ;\n")
        << QVector3D(-3, -1, 0) << QVector3D(3, 1, 0);
    QTest::newRow("polyCone") << QByteArray("createNode polyCone -n \"maker\";\n\tsetAttr \".r\" 2;\n"
                                            "\tsetAttr \".h\" 3;\n")
                              << QVector3D(-2, -1.5f, 0) << QVector3D(2, 1.5f, 0);
    QTest::newRow("polyPlane facing +z")
        << QByteArray("createNode polyPlane -n \"maker\";\n\tsetAttr \".w\" 4;\n\tsetAttr \".h\" 2;\n"
                      "\tsetAttr \".ax\" -type \"double3\" 0 0 1 ;\n")
        << QVector3D(-2, -1, 0) << QVector3D(2, 1, 0);
    // The outer edge is the ring's radius plus the section's, 2 + 0.5 with the default section
    // radius.
    QTest::newRow("polyTorus facing +z")
        << QByteArray("createNode polyTorus -n \"maker\";\n\tsetAttr \".r\" 2;\n\tsetAttr \".ax\" -type \"double3\" "
                      "0 0 1 ;\n")
        << QVector3D(-2.5f, -2.5f, 0) << QVector3D(2.5f, 2.5f, 0);
    QTest::newRow("polyTorus section radius")
        << QByteArray("createNode polyTorus -n \"maker\";\n\tsetAttr \".sr\" 1;\n")
        // Edge-on from the side: the ring's outer radius across, the section's height up.
        << QVector3D(-2, -1, 0) << QVector3D(2, 1, 0);
    // The mesh hangs on the polySoftEdge, and the width of 4 belongs to the cube behind it. It
    // shows up only if the input is followed through that node.
    QTest::newRow("unknown node passes its input through")
        << QByteArray("createNode polyCube -n \"cubeMaker\";\n\tsetAttr \".w\" 4;\n"
                      "createNode polySoftEdge -n \"maker\";\nconnectAttr \"cubeMaker.out\" \"maker.ip\";\n")
        << QVector3D(-2, -0.5f, 0) << QVector3D(2, 0.5f, 0);
}

void tst_PreviewDrawing::primitives()
{
    QFETCH(QByteArray, maker);
    QFETCH(QVector3D, lo);
    QFETCH(QVector3D, hi);
    const QByteArray scene = "createNode transform -n \"cam\";\n\tsetAttr \".t\" -type \"double3\" 0 0 50 ;\n"
                             "createNode camera -n \"camShape\" -p \"cam\";\n\tsetAttr \".o\" yes;\n"
                             "\tsetAttr \".ow\" 10;\n"
                             "createNode transform -n \"shape\";\ncreateNode mesh -n \"shapeShape\" -p \"shape\";\n"
        + maker + "connectAttr \"maker.out\" \"shapeShape.i\";\n";
    Image image;
    std::string error;
    QVERIFY2(draw(scene, &image, &error, {}, 200, 200), error.c_str());
    // 10 units over 200 pixels, origin in the middle, y up.
    const QRectF expected(QPointF(100 + lo.x() * 20, 100 - hi.y() * 20), QPointF(100 + hi.x() * 20, 100 - lo.y() * 20));
    const QRect drawn = ::coverage(image);
    QVERIFY2(matches(drawn, expected),
             qPrintable(QStringLiteral("drawn %1, expected %2").arg(describe(drawn), describe(expected))));
}

void tst_PreviewDrawing::orthographicKeepsSizes()
{
    // Two unit cubes, one 30 units farther: the same size on screen.
    const QByteArray scene = "createNode transform -n \"cam\";\n\tsetAttr \".t\" -type \"double3\" 0 0 10 ;\n"
                             "createNode camera -n \"camShape\" -p \"cam\";\n\tsetAttr \".orthographic\" yes;\n"
                             "\tsetAttr \".orthographicWidth\" 4;\n"
        + cube("near", "\tsetAttr \".t\" -type \"double3\" -1 0 0 ;\n")
        + cube("far", "\tsetAttr \".t\" -type \"double3\" 1 0 -30 ;\n");
    Image image;
    std::string error;
    QVERIFY2(draw(scene, &image, &error), error.c_str());
    // Looking at each half of the picture by itself keeps the two cubes apart: the near one covers
    // columns 25 to 75, the far one 125 to 175.
    const QRect left = ::coverage(image, QRect(0, 0, Width / 2, Height));
    const QRect right = ::coverage(image, QRect(Width / 2, 0, Width / 2, Height));
    // 4 units across 200 pixels: a unit is 50 pixels both ways.
    QVERIFY2(std::abs(left.width() - 50) <= 1 && std::abs(left.height() - 50) <= 1, qPrintable(describe(left)));
    // Compared exactly, with no tolerance: the centres are 2 units or 100 whole pixels apart, so
    // the edges of both cubes cut their pixels alike. Under perspective the far cube would be much
    // smaller.
    QCOMPARE(right.width(), left.width());
    QCOMPARE(right.height(), left.height());
    QVERIFY(std::abs(left.center().x() - 50) <= 1);
    QVERIFY(std::abs(right.center().x() - 150) <= 1);
}

void tst_PreviewDrawing::filmFit_data()
{
    QTest::addColumn<int>("fit");
    QTest::addColumn<double>("halfWidth");

    // The film back is 36 x 24 mm (aspect 1.5), the picture 2:1.
    QTest::newRow("fill: film narrower than picture, fit across") << 0 << 18.0 / 35.0;
    QTest::newRow("horizontal") << 1 << 18.0 / 35.0;
    // Here the film's height decides: half of 24 mm over 35 mm is the half height, and the picture
    // is twice as wide as high, so the half width is 24 / 35, wider than the 18 / 35 of a
    // horizontal fit. Overscan shows the whole film back, and in a picture wider than the film
    // that is again the vertical fit.
    QTest::newRow("vertical") << 2 << 12.0 / 35.0 * 2.0;
    QTest::newRow("overscan") << 3 << 12.0 / 35.0 * 2.0;
}

void tst_PreviewDrawing::filmFit()
{
    QFETCH(int, fit);
    QFETCH(double, halfWidth);
    // The fit is set straight after FrontCamera, whose last node is the camera's shape. Moved
    // behind cube(), the line would go to the polyCube.
    const QByteArray scene = FrontCamera + "\tsetAttr \".ff\" " + QByteArray::number(fit) + ";\n" + cube("c");
    Image image;
    QVERIFY(draw(scene, &image));
    const QRect drawn = ::coverage(image);
    const QRectF expected = projectedBox(QVector3D(-0.5f, -0.5f, -0.5f), QVector3D(0.5f, 0.5f, 0.5f), halfWidth);
    QVERIFY2(matches(drawn, expected),
             qPrintable(QStringLiteral("drawn %1, expected %2").arg(describe(drawn), describe(expected))));
}

void tst_PreviewDrawing::nearerHidesFarther_data()
{
    QTest::addColumn<QByteArray>("scene");

    // Red is 3 units wide with its front at z = -2.5, blue 1 unit wide with its front at 0.5, so
    // blue covers the middle of red. The two rows put the same cubes in either order: if the one
    // drawn last won, one of the rows would fail.
    const QByteArray red = cube("red", "\tsetAttr \".t\" -type \"double3\" 0 0 -3 ;\n\tsetAttr \".s\" -type "
                                       "\"double3\" 3 3 1 ;\n")
        + material("redShape", "lambert", "\tsetAttr \".c\" -type \"float3\" 1 0 0 ;\n");
    const QByteArray blue = cube("blue", "\tsetAttr \".t\" -type \"double3\" 0 0 0 ;\n")
        + material("blueShape", "lambert", "\tsetAttr \".c\" -type \"float3\" 0 0 1 ;\n");
    QTest::newRow("farther one first") << FrontCamera + red + blue;
    QTest::newRow("nearer one first") << FrontCamera + blue + red;
}

void tst_PreviewDrawing::nearerHidesFarther()
{
    QFETCH(QByteArray, scene);
    Image image;
    std::string error;
    QVERIFY2(draw(scene, &image, &error), error.c_str());
    const QColor centre = colorAt(image, Width / 2, Height / 2);
    // A full channel at the lambert's diffuse of 0.8 shows as 204, hence the limit of 200. The
    // other channel must be exactly 0, so no red may shine through at the centre.
    QVERIFY2(centre.blue() > 200 && centre.red() == 0, qPrintable(centre.name()));
    // The larger red cube shows around the blue one.
    const QPointF beside = project(QVector3D(1.0f, 0, -2.5f));
    const QColor around = colorAt(image, int(beside.x()), int(beside.y()));
    QVERIFY2(around.red() > 200 && around.blue() == 0, qPrintable(around.name()));
}

void tst_PreviewDrawing::shading_data()
{
    QTest::addColumn<QByteArray>("assignment");
    QTest::addColumn<QColor>("expected");

    // The cube's front face looks straight at the camera and its light
    // (intensity 1, straight on): a channel shows as its colour times the
    // shader's weight, the lambert family's diffuse (0.8 unless set).
    const auto seen = [](double r, double g, double b, double weight) {
        // Cuts off at full brightness and rounds to the nearest step: 0.5 * 0.8 gives 102, and 1 *
        // 0.8 gives 204.
        const auto channel = [weight](double c) { return int(std::min(1.0, c * weight) * 255.0 + 0.5); };
        return QColor(channel(r), channel(g), channel(b));
    };
    const double diffuse = 0.8;
    QTest::newRow("red lambert") << material("cShape", "lambert", "\tsetAttr \".c\" -type \"float3\" 1 0 0 ;\n")
                                 << seen(1, 0, 0, diffuse);
    QTest::newRow("lambert, long name")
        << material("cShape", "lambert", "\tsetAttr \".color\" -type \"float3\" 0 1 0 ;\n") << seen(0, 1, 0, diffuse);
    QTest::newRow("lambert default") << material("cShape", "lambert", "") << seen(0.5, 0.5, 0.5, diffuse);
    QTest::newRow("lambert diffuse set")
        << material("cShape", "lambert", "\tsetAttr \".c\" -type \"float3\" 1 0.5 0.25 ;\n\tsetAttr \".dc\" 0.4;\n")
        << seen(1, 0.5, 0.25, 0.4);
    QTest::newRow("lambert diffuse, long name")
        << material("cShape", "lambert", "\tsetAttr \".c\" -type \"float3\" 1 1 1 ;\n\tsetAttr \".diffuse\" 0.6;\n")
        << seen(1, 1, 1, 0.6);
    // Blinn's and Phong's highlights peak where the light is mirrored
    // straight into the eye, as at the face's middle here: there they add
    // their whole specular colour (0.5 unless set).
    const auto shiny = [](double r, double g, double b, double weight, double specular) {
        // The specular part is added after the weight and before the cut-off. For the green blinn,
        // green is 0.8 + 0.5 and stops at 255, while red and blue show the highlight alone, 128.
        const auto channel = [&](double c) { return int(std::min(1.0, c * weight + specular) * 255.0 + 0.5); };
        return QColor(channel(r), channel(g), channel(b));
    };
    QTest::newRow("blinn") << material("cShape", "blinn", "\tsetAttr \".c\" -type \"float3\" 0 1 0 ;\n")
                           << shiny(0, 1, 0, diffuse, 0.5);
    QTest::newRow("blinn without specular")
        << material("cShape", "blinn",
                    "\tsetAttr \".c\" -type \"float3\" 0 1 0 ;\n\tsetAttr \".sc\" -type \"float3\" 0 0 0 ;\n")
        << seen(0, 1, 0, diffuse);
    QTest::newRow("phong") << material("cShape", "phong", "\tsetAttr \".c\" -type \"float3\" 0 0 1 ;\n")
                           << shiny(0, 0, 1, diffuse, 0.5);
    QTest::newRow("phong, specular colour")
        << material("cShape", "phong",
                    "\tsetAttr \".c\" -type \"float3\" 0 0 1 ;\n\tsetAttr \".sc\" -type \"float3\" 0.25 0.25 0.25 ;\n")
        << shiny(0, 0, 1, diffuse, 0.25);
    // A specular weight of 0 removes the highlight and leaves the base colour alone. With the base
    // weight not set, the colour is expected in full, a weight of 1 and not the lambert's 0.8.
    QTest::newRow("standardSurface base colour")
        << material("cShape", "standardSurface", "\tsetAttr \".bc\" -type \"float3\" 0.2 0.4 0.6 ;\n\tsetAttr \".s\" 0;\n")
        << seen(0.2, 0.4, 0.6, 1.0);
    QTest::newRow("standardSurface base weight")
        << material("cShape", "standardSurface",
                    "\tsetAttr \".bc\" -type \"float3\" 1 1 1 ;\n\tsetAttr \".b\" 0.5;\n\tsetAttr \".s\" 0;\n")
        << seen(1, 1, 1, 0.5);
    // A mesh in no group is expected as plain grey at full weight, 128, while one in the initial
    // group shows 102. The two rows keep these cases apart.
    QTest::newRow("no shading group") << QByteArray() << seen(0.5, 0.5, 0.5, 1.0);
    // lambert1 is Maya's default lambert: colour 0.5, diffuse 0.8.
    QTest::newRow("initial shading group")
        << QByteArray("connectAttr \"cShape.iog\" \":initialShadingGroup.dsm\" -na;\n") << seen(0.5, 0.5, 0.5, diffuse);
    // The scene never creates lambert1 or its group, it just selects and changes them, so they
    // have to exist before the scene says anything about them.
    QTest::newRow("initial shading group, lambert1 recoloured")
        << QByteArray("select -ne :lambert1;\n\tsetAttr \".c\" -type \"float3\" 0.25 0.5 0.75 ;\n"
                      "connectAttr \"cShape.iog\" \":initialShadingGroup.dsm\" -na;\n")
        << seen(0.25, 0.5, 0.75, diffuse);
    // The connection comes from a face group's plug, og[0], with no list of faces given; the
    // group's material must then colour the mesh.
    QTest::newRow("per-face group stands for the mesh")
        << QByteArray("createNode lambert -n \"m\";\n\tsetAttr \".c\" -type \"float3\" 1 1 0 ;\n"
                      "createNode shadingEngine -n \"sg\";\nconnectAttr \"m.oc\" \"sg.ss\";\n"
                      "connectAttr \"cShape.iog.og[0]\" \"sg.dsm\" -na;\n")
        << seen(1, 1, 0, diffuse);
    // The connection starts at the transform "c" and not at its shape, and uses the long attribute
    // names, so both have to lead to the mesh below.
    QTest::newRow("group on the transform")
        << QByteArray("createNode lambert -n \"m\";\n\tsetAttr \".c\" -type \"float3\" 0 1 1 ;\n"
                      "createNode shadingEngine -n \"sg\";\nconnectAttr \"m.outColor\" \"sg.surfaceShader\";\n"
                      "connectAttr \"c.instObjGroups\" \"sg.dagSetMembers\" -nextAvailable;\n")
        << seen(0, 1, 1, diffuse);
}

void tst_PreviewDrawing::shading()
{
    QFETCH(QByteArray, assignment);
    QFETCH(QColor, expected);
    Image image;
    std::string error;
    QVERIFY2(draw(FrontCamera + cube("c") + assignment, &image, &error), error.c_str());
    // The middle of the picture is the middle of the cube's front face, where normal, light and
    // eye line up; the expected colours hold there and not towards the edges.
    const QColor c = colorAt(image, Width / 2, Height / 2);
    QCOMPARE(c.alpha(), 255);
    QVERIFY2(std::abs(c.red() - expected.red()) <= 1 && std::abs(c.green() - expected.green()) <= 1
                 && std::abs(c.blue() - expected.blue()) <= 1,
             qPrintable(QStringLiteral("got %1, expected %2").arg(c.name(), expected.name())));
}

void tst_PreviewDrawing::alphaIsCoverage()
{
    // Sized so that its edges cross pixels rather than run along them.
    Image image;
    QVERIFY(draw(FrontCamera + cube("c", Big), &image));
    const QRectF box = projectedBox(QVector3D(-1.5f, -1.5f, -1.5f), QVector3D(1.5f, 1.5f, 1.5f));
    // Leaves a ring of doubt around the projected edge: pixels beyond outer must be empty, pixels
    // within inner full. With the box from 84.2 to 115.8 across, outer takes columns 83 to 116 and
    // inner 86 to 113. In the ring between them any alpha is accepted, and partly covered pixels
    // are counted.
    const QRect outer = box.toAlignedRect().adjusted(-1, -1, 1, 1);
    const QRect inner = QRect(QPoint(int(std::ceil(box.left())), int(std::ceil(box.top()))),
                              QPoint(int(std::floor(box.right())) - 1, int(std::floor(box.bottom())) - 1))
                            .adjusted(1, 1, -1, -1);
    int partial = 0;
    for (int y = 0; y < Height; ++y) {
        for (int x = 0; x < Width; ++x) {
            const uint32_t p = image.pixel(x, y);
            if (!outer.contains(x, y))
                QCOMPARE(p, 0u); // transparent black where nothing was drawn
            else if (inner.contains(x, y))
                QCOMPARE(int(p >> 24), 255);
            else if ((p >> 24) != 0 && (p >> 24) != 255)
                ++partial;
        }
    }
    // A renderer that takes one sample per pixel would pass the checks in the loop, as its alpha
    // is 0 or 255; this is what catches it.
    QVERIFY2(partial > 0, "the edges are not antialiased");
}

void tst_PreviewDrawing::nothingDrawn_data()
{
    QTest::addColumn<QByteArray>("scene");

    QTest::newRow("hidden transform") << FrontCamera + cube("c", "\tsetAttr \".v\" no;\n");
    QTest::newRow("hidden parent") << FrontCamera + "createNode transform -n \"p\";\n\tsetAttr \".visibility\" off;\n"
            + cube("c", QByteArray(), "p");
    // After cube() the current node is the polyCube, so the shape has to be selected for its
    // visibility to be set. The next row does the same for the intermediate flag.
    QTest::newRow("hidden shape") << FrontCamera + cube("c") + "select -ne cShape;\n\tsetAttr \".v\" no;\n";
    QTest::newRow("intermediate object")
        << FrontCamera + cube("c") + "select -ne cShape;\n\tsetAttr \".io\" yes;\n";
    // The mesh has a connection, but to a node of unknown type with nothing behind it, so there is
    // no geometry to fall back on.
    QTest::newRow("unknown node without input")
        << FrontCamera + "createNode transform -n \"c\";\ncreateNode mesh -n \"cShape\" -p \"c\";\n"
               "createNode unknownGenerator -n \"h\";\nconnectAttr \"h.out\" \"cShape.i\";\n";
    // The camera stands at z = 20, so a cube at 30 is behind it. A projection without that check
    // would show it upside down in the middle of the picture.
    QTest::newRow("behind the camera") << FrontCamera + cube("c", "\tsetAttr \".tz\" 30;\n");
    // The cube's nearest face is 19.5 units away, beyond the far plane at 15. The line follows
    // FrontCamera directly, so it sets the camera's shape.
    QTest::newRow("beyond the far clip plane")
        << FrontCamera + "\tsetAttr \".fcp\" 15;\n" + cube("c");
}

void tst_PreviewDrawing::nothingDrawn()
{
    QFETCH(QByteArray, scene);
    Image image;
    std::string error;
    // Drawing has to succeed: a scene in which nothing is visible gives an empty picture, not an
    // error.
    QVERIFY2(draw(scene, &image, &error), error.c_str());
    QVERIFY2(::coverage(image).isNull(), qPrintable(describe(::coverage(image))));
}

void tst_PreviewDrawing::instances()
{
    // There is one mesh; the parent command with -add hangs the same shape under "b" as well. It
    // must then be drawn twice, each time with the transform above it, at x = -2 and x = 2.
    const QByteArray scene = FrontCamera + cube("a", "\tsetAttr \".tx\" -2;\n")
        + "createNode transform -n \"b\";\n\tsetAttr \".tx\" 2;\nparent -s -nc -r -add \"|a|aShape\" \"b\";\n";
    Image image;
    QVERIFY(draw(scene, &image));
    const QPointF left = project(QVector3D(-2, 0, 0.5f)), right = project(QVector3D(2, 0, 0.5f));
    QCOMPARE(alphaAt(image, int(left.x()), int(left.y())), 255);
    QCOMPARE(alphaAt(image, int(right.x()), int(right.y())), 255);
    // The gap between the two must stay empty, so a third copy at the origin, drawn without a
    // transform, would be noticed.
    QCOMPARE(alphaAt(image, Width / 2, Height / 2), 0);
}

void tst_PreviewDrawing::cameraChoice_data()
{
    QTest::addColumn<QByteArray>("cameras");
    QTest::addColumn<QString>("option");
    QTest::addColumn<bool>("fromFront");

    // "front" looks at the cube head on; "side" from +x, where the cube,
    // stretched along z, appears wider.
    const QByteArray front = "createNode transform -n \"front\";\n\tsetAttr \".t\" -type \"double3\" 0 0 20 ;\n"
                             "createNode camera -n \"frontShape\" -p \"front\";\n";
    const QByteArray side = "createNode transform -n \"side\";\n\tsetAttr \".t\" -type \"double3\" 20 0 0 ;\n"
                            "\tsetAttr \".r\" -type \"double3\" 0 90 0 ;\n"
                            "createNode camera -n \"sideShape\" -p \"side\";\n";
    // To be added right behind a camera, whose shape is then the current node. Behind both cameras
    // it would turn off the second one.
    const QByteArray notRenderable = "\tsetAttr \".rnd\" no;\n";
    QTest::newRow("first renderable") << front + side << "" << true;
    QTest::newRow("first not renderable") << front + notRenderable + side << "" << false;
    QTest::newRow("long name renderable")
        << front + "\tsetAttr \".renderable\" no;\n" + side << "" << false;
    QTest::newRow("-cam transform") << front + side << "side" << false;
    QTest::newRow("-cam shape") << front + side << "sideShape" << false;
    QTest::newRow("-cam a camera not renderable") << front + notRenderable + side << "front" << true;
}

void tst_PreviewDrawing::cameraChoice()
{
    QFETCH(QByteArray, cameras);
    QFETCH(QString, option);
    QFETCH(bool, fromFront);
    Image image;
    std::string error;
    QVERIFY2(draw(cameras + cube("c", "\tsetAttr \".s\" -type \"double3\" 1 1 3 ;\n"), &image, &error,
                  option.toStdString()),
             error.c_str());
    // From the front the cube is 1 unit wide and covers columns 94.7 to 105.3; from the side its
    // length of 3 lies across and covers 85.0 to 115.0. The difference is well beyond the
    // tolerance of matches(), so the wrong camera can't pass. The side box is given in that
    // camera's axes, with the z extent as x.
    const QRect drawn = ::coverage(image);
    const QRectF expected = fromFront ? projectedBox(QVector3D(-0.5f, -0.5f, -1.5f), QVector3D(0.5f, 0.5f, 1.5f))
                                      : projectedBox(QVector3D(-1.5f, -0.5f, -0.5f), QVector3D(1.5f, 0.5f, 0.5f));
    QVERIFY2(matches(drawn, expected),
             qPrintable(QStringLiteral("drawn %1, expected %2").arg(describe(drawn), describe(expected))));
}

void tst_PreviewDrawing::unknownCamera()
{
    Image image;
    std::string error;
    // The scene has a usable camera, so this also shows that a wrong name is an error and not a
    // reason to fall back on another camera.
    QVERIFY(!draw(FrontCamera + cube("c"), &image, &error, "nosuch"));
    QVERIFY2(QString::fromStdString(error).contains(QLatin1String("\"nosuch\" not found")), error.c_str());
}

void tst_PreviewDrawing::sceneWithoutCamera()
{
    // Far from the origin and large: the default view must still frame it.
    Image image;
    QVERIFY(draw(cube("c", "\tsetAttr \".t\" -type \"double3\" 500 -300 40 ;\n\tsetAttr \".s\" -type \"double3\" 50 "
                           "50 50 ;\n"),
                 &image));
    const QRect drawn = ::coverage(image);
    QVERIFY(!drawn.isNull());
    // At least one empty pixel on each side proves the cube is not cut off, and the height check
    // after it that it isn't just a speck far away.
    QVERIFY2(drawn.left() > 0 && drawn.top() > 0 && drawn.right() < Width - 1 && drawn.bottom() < Height - 1,
             qPrintable(describe(drawn)));
    QVERIFY2(drawn.height() > Height / 3, qPrintable(describe(drawn)));
}

void tst_PreviewDrawing::resolution_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("forcedWidth");
    QTest::addColumn<int>("forcedHeight");

    const QByteArray resolution = "select -ne :defaultResolution;\n\tsetAttr \".w\" 320;\n\tsetAttr \".h\" 240;\n";
    // The last two columns are what the test forces, 0 standing for not forced; the first two are
    // what must come out.
    QTest::newRow("no defaultResolution") << QByteArray() << 960 << 540 << 0 << 0;
    QTest::newRow("defaultResolution") << resolution << 320 << 240 << 0 << 0;
    QTest::newRow("long names")
        << QByteArray("select -noExpand :defaultResolution;\n\tsetAttr \".width\" 64;\n\tsetAttr \".height\" 48;\n")
        << 64 << 48 << 0 << 0;
    // Forcing one side leaves the other as the scene has it, 100 x 240, rather than scaling it to
    // keep the shape.
    QTest::newRow("width forced") << resolution << 100 << 240 << 100 << 0;
    QTest::newRow("both forced") << resolution << 30 << 20 << 30 << 20;
}

void tst_PreviewDrawing::resolution()
{
    QFETCH(QByteArray, settings);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, forcedWidth);
    QFETCH(int, forcedHeight);
    Image image;
    QVERIFY(draw(FrontCamera + cube("c", Big) + settings, &image, nullptr, {}, forcedWidth, forcedHeight));
    QCOMPARE(image.width, width);
    QCOMPARE(image.height, height);
    QCOMPARE(image.pixels.size(), size_t(width) * size_t(height));
    // The cube is in the middle whatever the size.
    QCOMPARE(alphaAt(image, width / 2, height / 2), 255);
}

void tst_PreviewDrawing::bands_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("bandRows");

    // The numbers lie around half and the whole of the picture's 32 rows, where a band boundary is
    // most easily off by one: 15, 16 and 17, then 31, 32 and 33. At 64 one band is larger than the
    // picture.
    for (const int rows : {1, 2, 5, 7, 15, 16, 17, 31, 32, 33, 64})
        QTest::addRow("48x32 in bands of %d rows", rows) << 48 << 32 << rows;
    // Bands of 33 rows leave a last band of a single row, 49 leaves two, 50 divides evenly, and
    // 101 exceeds the picture.
    for (const int rows : {3, 33, 49, 50, 51, 99, 100, 101})
        QTest::addRow("200x100 in bands of %d rows", rows) << 200 << 100 << rows;
    QTest::newRow("1x64 in bands of 5 rows") << 1 << 64 << 5;
    QTest::newRow("64x1 in bands of 1 row") << 64 << 1 << 1;
    QTest::newRow("97x61 in bands of 10 rows") << 97 << 61 << 10;
    QTest::newRow("1x1 in bands of 1 row") << 1 << 1 << 1;
}

// However a picture splits into bands, the last one short or the only one
// shorter than a band holds, it is the picture drawn all at once.
void tst_PreviewDrawing::bands()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, bandRows);
    const QByteArray scene = litCubes();
    Image whole, banded;
    std::string error;
    QVERIFY2(draw(scene, &whole, &error, {}, width, height), error.c_str());
    // Samples for bandRows rows, and not quite another row's.
    const size_t rowBytes = size_t(width) * Rasterizer::SampleBytesPerPixel;
    // The byte missing for one more row makes sure the renderer rounds down: width 48 with 5 rows
    // asks for one byte less than 6 rows need.
    QVERIFY2(draw(scene, &banded, &error, {}, width, height, size_t(bandRows) * rowBytes + rowBytes - 1),
             error.c_str());
    QCOMPARE(banded.width, width);
    QCOMPARE(banded.height, height);
    // Two empty pictures would be equal too, so the reference must show something.
    QVERIFY(!::coverage(whole).isNull());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (banded.pixel(x, y) != whole.pixel(x, y))
                QFAIL(qPrintable(QStringLiteral("pixel (%1, %2) is %3 in bands, %4 at once")
                                     .arg(x).arg(y).arg(banded.pixel(x, y), 8, 16).arg(whole.pixel(x, y), 8, 16)));
        }
    }
}

void tst_PreviewDrawing::threads_data()
{
    QTest::addColumn<QByteArray>("scene");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("overBudget");

    // The second size is of two primes, so no band height or tile size above 1 divides it evenly.
    for (const QSize size : {QSize(200, 100), QSize(641, 359)}) {
        const QByteArray at = QByteArray::number(size.width()) + "x" + QByteArray::number(size.height());
        QTest::addRow("lit cubes %s", at.constData()) << litCubes() << size.width() << size.height() << false;
        QTest::addRow("six shading groups %s", at.constData())
            << faceGroupedSphere() << size.width() << size.height() << false;
        QTest::addRow("mirrored cubes %s", at.constData()) << mirroredCubes() << size.width() << size.height()
                                                           << false;
        QTest::addRow("clipped floor %s", at.constData()) << clippedFloor() << size.width() << size.height()
                                                          << false;
        QTest::addRow("light-linked cubes %s", at.constData())
            << lightLinkedCubes() << size.width() << size.height() << false;
        QTest::addRow("soft inline meshes %s", at.constData()) << softInlineMeshes() << size.width()
                                                               << size.height() << false;
        QTest::addRow("transparent cubes %s", at.constData()) << transparentCubes() << size.width()
                                                              << size.height() << false;
    }
    // Meshes of one run of faces, just over one and of several.
    const int side = int(std::ceil(std::sqrt(double(FacesPerRun))));
    for (const int n : {side, side + 1, 2 * side}) {
        QTest::addRow("one soft inline mesh of %d faces", n * n)
            << FrontCamera + softInlineGrid("big", n, 0, 0) + "createNode transform -n \"l\";\n"
                   "\tsetAttr \".t\" -type \"double3\" 5 5 10 ;\ncreateNode pointLight -n \"lShape\" -p \"l\";\n"
            << 200 << 100 << false;
    }
    // The rows marked true must really hit the pixel budget, which threads() checks by the
    // warning. In the fans the cut falls inside a single face, in the slopes among many separate
    // ones.
    QTest::newRow("pixel budget spent 200x100") << overdrawnFan(4000) << 200 << 100 << true;
    QTest::newRow("pixel budget spent 37x300") << overdrawnFan(1500) << 37 << 300 << true;
    QTest::newRow("pixel budget spent on slopes 200x100") << overdrawnSlopes(6000) << 200 << 100 << true;
}

// Drawn on one thread or many, in bands of any height, its vertices worked
// out all at once or item by item, a picture is the same to the bit, the
// pixel budget cutting it short in the same places.
void tst_PreviewDrawing::threads()
{
    QFETCH(QByteArray, scene);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, overBudget);
    // Takes the settings that must not matter as arguments. With bandRows 0 the budget for samples
    // stays at its default, and otherwise it is exactly enough for that many rows of this width.
    // The warnings are collected too, as they have to agree as well.
    const auto render = [&](int threads, size_t bandRows, size_t vertexBytes, Image *image,
                            std::vector<std::string> *warnings) {
        RenderSettings settings;
        settings.width = width;
        settings.height = height;
        settings.threads = threads;
        if (bandRows > 0)
            settings.bandSampleBytes = bandRows * size_t(width) * Rasterizer::SampleBytesPerPixel;
        settings.sharedVertexBytes = vertexBytes;
        std::string error;
        return renderScene(scene.constData(), size_t(scene.size()), settings, image, warnings, &error);
    };
    Image reference;
    std::vector<std::string> referenceWarnings;
    QVERIFY(render(1, 0, Budget::MaxSharedVertexBytes, &reference, &referenceWarnings));
    QVERIFY(!::coverage(reference).isNull());
    const bool cut = std::any_of(referenceWarnings.begin(), referenceWarnings.end(), [](const std::string &w) {
        return w.find("pixels of triangles") != std::string::npos;
    });
    // Checks the scene before the comparison: a row meant to spend the budget has to do so, and
    // the others must not, or the row would no longer test what its name says.
    QCOMPARE(cut, overBudget);
    // One combination of settings to draw the scene with. There are 21: five thread counts by
    // three band heights with the full vertex budget, and three by two with next to none.
    struct Way {
        int threads;
        size_t bandRows; // 0: the renderer's own bands
        size_t vertexBytes;
    };
    std::vector<Way> ways;
    for (const int threads : {1, 2, 3, 8, 0}) {
        // The first combination repeats the reference's own settings, so a picture that changes
        // from run to run fails there first. Bands of one row give the largest number of bands a
        // picture can have.
        for (const size_t bandRows : {size_t(0), size_t(7), size_t(1)})
            ways.push_back(Way{threads, bandRows, size_t(Budget::MaxSharedVertexBytes)});
    }
    // Every item's vertices worked out on their own, for a few bands at a
    // time.
    for (const int threads : {1, 3, 0}) {
        // A vertex budget of a single byte can't hold the vertices of any item, which forces the
        // path that works them out as needed.
        for (const size_t bandRows : {size_t(0), size_t(7)})
            ways.push_back(Way{threads, bandRows, 1});
    }
    for (const Way &way : ways) {
        Image image;
        std::vector<std::string> warnings;
        QVERIFY(render(way.threads, way.bandRows, way.vertexBytes, &image, &warnings));
        const QString how = QStringLiteral("%1 threads, bands of %2 rows, %3 bytes of vertices")
                                .arg(way.threads).arg(way.bandRows).arg(way.vertexBytes);
        // Compares text, number and order of the warnings, before the pixels, so a different cut
        // by the budget is reported as such.
        QCOMPARE(warnings, referenceWarnings);
        QCOMPARE(image.width, reference.width);
        QCOMPARE(image.height, reference.height);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if (image.pixel(x, y) != reference.pixel(x, y))
                    QFAIL(qPrintable(QStringLiteral("pixel (%1, %2) is %3 with %4, %5 on one thread")
                                         .arg(x).arg(y).arg(image.pixel(x, y), 8, 16).arg(how)
                                         .arg(reference.pixel(x, y), 8, 16)));
            }
        }
    }
}

namespace
{

// Which budget a row of evaluationThreads() draws with. The first means the whole one; the other
// three are set relative to what geometryNeeded() finds for the row's scene, since exact byte
// counts would go stale with any change to the geometry. The data column holds it as an int.
enum GeometryBudget { FullBudget, HalfWhatItNeeds, OneByteShort, LeastWarned };

// Like draw(), but with a thread count and a geometry budget, and with the warnings handed back.
// They are cleared first, so one list can be used again. The error text is dropped; the result
// alone tells of a failure.
bool renderWithBudget(const QByteArray &scene, int threads, uint64_t geometryBytes, Image *image,
                      std::vector<std::string> *warnings)
{
    RenderSettings settings;
    settings.width = Width;
    settings.height = Height;
    settings.threads = threads;
    settings.geometryBytes = geometryBytes;
    std::string error;
    warnings->clear();
    return renderScene(scene.constData(), size_t(scene.size()), settings, image, warnings, &error);
}

// The listing --describe writes: every mesh instance drawn with its counts
// and box, then what was left out.
std::vector<std::string> describedWithBudget(const QByteArray &scene, int threads, uint64_t geometryBytes)
{
    RenderSettings settings;
    settings.threads = threads;
    settings.geometryBytes = geometryBytes;
    MayaScene read;
    std::string error;
    std::vector<std::string> lines, warnings;
    // A failure in reading or describing becomes the single line of the listing.
    // evaluationThreads() asks for more than one line, so two runs that fail in the same way don't
    // count as equal listings.
    if (!readScene(scene.constData(), size_t(scene.size()), &read, &error, threads)
        || !describeReadScene(&read, settings, &lines, &warnings, &error))
        lines.assign(1, "failed: " + error);
    return lines;
}

// Looks for part anywhere in each warning; false when there are no warnings at all.
bool warnedOf(const std::vector<std::string> &warnings, const char *part)
{
    return std::any_of(warnings.begin(), warnings.end(),
                       [part](const std::string &w) { return w.find(part) != std::string::npos; });
}

// The phrase stands in the warnings about the geometry budget's total, whether a step of a history
// or a whole object was refused.
bool budgetRefused(const std::vector<std::string> &warnings)
{
    return warnedOf(warnings, "of geometry in all");
}

// The least geometry budget a scene is drawn within on one thread without
// a warning holding part, or with one when warned.
uint64_t geometryNeeded(const QByteArray &scene, const char *part, bool warned = false)
{
    // Halves the range until one number is left, drawing the scene on each try, so the time grows
    // with the logarithm of the whole budget. It relies on the answer changing once as the budget
    // grows, from not as wanted to as wanted. The upper end is taken to be right and is returned
    // unchecked if no smaller budget is.
    uint64_t low = 1, high = Budget::MaxGeometryBytes;
    while (low < high) {
        const uint64_t middle = low + (high - low) / 2;
        Image image;
        std::vector<std::string> warnings;
        // A failed drawing counts as too small a budget. If 4 were the answer in a range of 1 to
        // 8, the tries would be 4 (fits), 2 and 3 (don't), leaving 4. The middle lies below high,
        // so the range shrinks in either branch.
        if (renderWithBudget(scene, 1, middle, &image, &warnings) && warnedOf(warnings, part) == warned)
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

} // namespace

void tst_PreviewDrawing::evaluationThreads_data()
{
    QTest::addColumn<QByteArray>("scene");
    // The budget: the whole one, or a share of what the scene needs not to
    // give a warning holding boundary, or the least with which it does.
    QTest::addColumn<QByteArray>("boundary");
    QTest::addColumn<int>("budget");
    QTest::addColumn<bool>("pastTheBudget"); // a step over the whole budget
    QTest::addColumn<QByteArray>("warned"); // a part of some warning the scene must give

    // Two stages at which the budget shows: a history stopped partway, with the object still drawn
    // from what there is, and the general refusal. Each has its own limit, so both serve as
    // boundaries.
    const QByteArray cut = "as far as the geometry budget allows", left = "of geometry in all";
    for (const int count : {1, 2, 3, 7, 8, 9, 15, 16, 17, 40})
        QTest::addRow("%d objects with history", count)
            << historyMeshes(count) << QByteArray() << int(FullBudget) << false << QByteArray();
    // With one shape there is nothing to unite, and with two the shape that is copied also goes
    // into the union.
    for (const int count : {1, 2, 3, 9})
        QTest::addRow("%d shapes sharing history", count)
            << sharedHistory(count) << QByteArray() << int(FullBudget) << false << QByteArray();
    for (const int count : {1, 2, 3, 9})
        QTest::addRow("%d shapes sharing history, the last past the budget", count)
            << sharedHistory(count, true) << QByteArray() << int(FullBudget) << true
            << QByteArray("history of overShape drawn as far as the geometry budget allows");
    // The budget as small as it goes with the first step it refuses the
    // one past it, the last shape of those that share.
    for (const int count : {2, 3, 9})
        QTest::addRow("%d shapes sharing history, the last past what is left", count)
            << sharedHistory(count, true) << QByteArray("geometry of \"overSmooth\"") << int(LeastWarned) << true
            << QByteArray();
    for (const int count : {3, 8})
        QTest::addRow("%d booleans", count) << booleanShapes(count) << QByteArray() << int(FullBudget) << false
                                            << QByteArray();
    // The smoothing past the budget is the fifth kind, so 4 objects go without a refusal. The
    // tweak is the second kind and so present in all four rows.
    for (const int count : {4, 5, 10, 16})
        QTest::addRow("%d hostile steps", count) << hostileSteps(count) << QByteArray() << int(FullBudget)
                                                 << (count >= 5)
                                                 << QByteArray("history not evaluated: tweak on h1Shape");
    for (const int count : {8, 17, 40}) {
        for (const bool surfaces : {true, false}) {
            const char *what = surfaces ? "objects" : "meshes";
            QTest::addRow("%d %s, half what they need", count, what)
                << historyMeshes(count, surfaces) << left << int(HalfWhatItNeeds) << false << QByteArray();
            // One byte short is the hardest case for several threads: the total is missed by the
            // least possible amount, so what is left out depends on counting in the same order as
            // one thread does.
            QTest::addRow("%d %s, one byte short", count, what)
                << historyMeshes(count, surfaces) << left << int(OneByteShort) << false << QByteArray();
            QTest::addRow("%d %s, half what their histories need", count, what)
                << historyMeshes(count, surfaces) << cut << int(HalfWhatItNeeds) << false << QByteArray();
            QTest::addRow("%d %s, their histories one byte short", count, what)
                << historyMeshes(count, surfaces) << cut << int(OneByteShort) << false << QByteArray();
        }
    }
    for (const int count : {3, 9}) {
        for (const QByteArray &boundary : {left, cut}) {
            QTest::addRow("%d shapes sharing history, half what they need (%s)", count, boundary.constData())
                << sharedHistory(count) << boundary << int(HalfWhatItNeeds) << false << QByteArray();
            QTest::addRow("%d shapes sharing history, one byte short (%s)", count, boundary.constData())
                << sharedHistory(count) << boundary << int(OneByteShort) << false << QByteArray();
        }
    }
    // Both reasons for a refusal at once: the steps past the whole budget, and half of what the
    // other objects need.
    QTest::newRow("16 hostile steps, half what they need")
        << hostileSteps(16) << left << int(HalfWhatItNeeds) << true << QByteArray();
}

// Histories evaluated on one thread or many give the same picture, the
// same warnings in the same order and the same listing of what is drawn,
// the geometry budget leaving out the same steps and objects.
void tst_PreviewDrawing::evaluationThreads()
{
    QFETCH(QByteArray, scene);
    QFETCH(QByteArray, boundary);
    QFETCH(int, budget);
    QFETCH(bool, pastTheBudget);
    QFETCH(QByteArray, warned);
    uint64_t bytes = Budget::MaxGeometryBytes;
    if (!boundary.isEmpty()) {
        // Searched on one thread, the same way the reference is drawn below, so that the boundary
        // holds for the reference exactly.
        const uint64_t needed = geometryNeeded(scene, boundary.constData(), budget == LeastWarned);
        // At 1 both needed / 2 and needed - 1 would give a budget of 0, and the search would have
        // shown that the scene has no boundary to test.
        QVERIFY(needed > 1);
        // With 1001 bytes needed, half is 500, one byte short is 1000, and the least that gives
        // the warning is 1001 itself.
        bytes = budget == HalfWhatItNeeds ? needed / 2 : budget == OneByteShort ? needed - 1 : needed;
    }
    Image reference;
    std::vector<std::string> referenceWarnings;
    QVERIFY(renderWithBudget(scene, 1, bytes, &reference, &referenceWarnings));
    QVERIFY(!::coverage(reference).isNull());
    // The budget must refuse something in exactly the rows that say so, either because it was made
    // smaller or because a step exceeds even the whole one. Without this a row could compare two
    // runs in which the budget never came into play.
    QCOMPARE(budgetRefused(referenceWarnings), !boundary.isEmpty() || pastTheBudget);
    for (const QByteArray &part : {boundary, warned})
        QVERIFY2(part.isEmpty() || warnedOf(referenceWarnings, part.constData()), part.constData());
    const std::vector<std::string> referenceListing = describedWithBudget(scene, 1, bytes);
    QVERIFY(referenceListing.size() > 1);
    for (const int threads : {2, 3, 8, 0}) {
        // The listing has the counts and box of each mesh, so it also shows differences in
        // geometry that don't reach a pixel, such as those on hidden sides.
        QCOMPARE(describedWithBudget(scene, threads, bytes), referenceListing);
        Image image;
        std::vector<std::string> warnings;
        QVERIFY(renderWithBudget(scene, threads, bytes, &image, &warnings));
        QCOMPARE(warnings, referenceWarnings);
        QCOMPARE(image.width, reference.width);
        QCOMPARE(image.height, reference.height);
        for (int y = 0; y < reference.height; ++y) {
            for (int x = 0; x < reference.width; ++x) {
                if (image.pixel(x, y) != reference.pixel(x, y))
                    QFAIL(qPrintable(QStringLiteral("pixel (%1, %2) is %3 on %4 threads, %5 on one")
                                         .arg(x).arg(y).arg(image.pixel(x, y), 8, 16).arg(threads)
                                         .arg(reference.pixel(x, y), 8, 16)));
            }
        }
    }
}

// A soft-edged inline mesh copied by history is copied smoothed: drawn
// through a transformGeometry that leaves it where it is, it is the picture
// of the mesh itself.
void tst_PreviewDrawing::smoothedBeforeHistory()
{
    const QByteArray mesh = FrontCamera + softInlineGrid("a", 12, 0, 0)
        + "createNode transform -n \"l\";\n\tsetAttr \".t\" -type \"double3\" 5 5 10 ;\n"
          "createNode pointLight -n \"lShape\" -p \"l\";\n";
    // The original is made an intermediate object, so it feeds the copy without being drawn. Left
    // visible it would lie exactly where the copy is, and the pictures could agree even if the
    // copy were missing. The matrix is the identity.
    const QByteArray copied = mesh
        + "select -ne aShape;\n\tsetAttr \".io\" yes;\n"
          "createNode transform -n \"b\";\ncreateNode mesh -n \"bShape\" -p \"b\";\n"
          "createNode transformGeometry -n \"tg\";\n\tsetAttr \".txf\" -type \"matrix\" 1 0 0 0 0 1 0 0 0 0 1 0 "
          "0 0 0 1;\nconnectAttr \"aShape.w\" \"tg.ig\";\nconnectAttr \"tg.og\" \"bShape.i\";\n";
    for (const int threads : {1, 4}) {
        Image direct, throughHistory;
        RenderSettings settings;
        settings.width = Width;
        settings.height = Height;
        settings.threads = threads;
        std::string error;
        QVERIFY2(renderScene(mesh.constData(), size_t(mesh.size()), settings, &direct, nullptr, &error),
                 error.c_str());
        QVERIFY2(renderScene(copied.constData(), size_t(copied.size()), settings, &throughHistory, nullptr, &error),
                 error.c_str());
        QVERIFY(!::coverage(direct).isNull());
        for (int y = 0; y < Height; ++y) {
            for (int x = 0; x < Width; ++x) {
                if (throughHistory.pixel(x, y) != direct.pixel(x, y))
                    QFAIL(qPrintable(QStringLiteral("pixel (%1, %2) is %3 through history, %4 drawn directly")
                                         .arg(x).arg(y).arg(throughHistory.pixel(x, y), 8, 16)
                                         .arg(direct.pixel(x, y), 8, 16)));
            }
        }
    }
}

// Many threads draw a picture in more, shorter bands than one does; the
// objects left out for the band-pass budget are the same all the same.
void tst_PreviewDrawing::passBudgetWhateverTheThreads()
{
    // 140 instances of a sphere of 10,000 faces: some 4 million vertices
    // and triangles a pass, within the budget for two bands, not for 32.
    QByteArray scene = FrontCamera
        + "createNode transform -n \"s0\";\ncreateNode mesh -n \"s0Shape\" -p \"s0\";\n"
          "createNode polySphere -n \"maker\";\n\tsetAttr \".sa\" 100;\n\tsetAttr \".sh\" 100;\n"
          "connectAttr \"maker.out\" \"s0Shape.i\";\n";
    // Instances of one shape keep the scene small while the work still counts for each of them. A
    // sphere of 100 x 100 has 9902 vertices and 19,800 triangles, about 29,700 together, and 140
    // of them make the 4.2 million a pass. The loop starts at 1 because "s0" is the first instance
    // itself.
    for (int i = 1; i < 140; ++i) {
        const QByteArray name = "s" + QByteArray::number(i);
        scene += "createNode transform -n \"" + name + "\";\n\tsetAttr \".t\" -type \"double3\" "
            + QByteArray::number((i % 7) * 1.5 - 4.5) + " " + QByteArray::number((i / 7) * 0.8 - 8) + " "
            + QByteArray::number(-(i % 5)) + " ;\nparent -s -nc -r -add \"|s0|s0Shape\" \"" + name + "\";\n";
    }
    // Narrow and tall, so that many bands fit in while there are few pixels to fill; the cost lies
    // in the vertices and triangles of each pass.
    const int width = 64, height = 512;
    const auto render = [&](int threads, Image *image, std::vector<std::string> *warnings) {
        RenderSettings settings;
        settings.width = width;
        settings.height = height;
        settings.threads = threads;
        // Two bands on one thread.
        settings.bandSampleBytes = size_t(height / 2) * size_t(width) * Rasterizer::SampleBytesPerPixel;
        std::string error;
        return renderScene(scene.constData(), size_t(scene.size()), settings, image, warnings, &error);
    };
    Image one, many;
    std::vector<std::string> oneWarnings, manyWarnings;
    QVERIFY(render(1, &one, &oneWarnings));
    QVERIFY(render(8, &many, &manyWarnings));
    QVERIFY(!::coverage(one).isNull());
    // Equal warnings mean the same objects were left out, if any were. If the renderer counted its
    // actual bands, the run on 8 threads would exceed the budget where the one on a single thread
    // doesn't.
    QCOMPARE(manyWarnings, oneWarnings);
    QCOMPARE(many.pixels == one.pixels, true);
}

// Builds a main() without a window system, so the tests also run where there is no display. The
// moc include after it is needed because the class with Q_OBJECT is defined in this source file
// and not in a header.
QTEST_GUILESS_MAIN(tst_PreviewDrawing)
#include "tst_previewdrawing.moc"
