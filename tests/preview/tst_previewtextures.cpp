// UV sets, file textures and materials as the preview renderer reads and
// shades them: scenes and pictures written here, read by the real reader
// and drawn by the real renderer.

#include "mayapreview/ascii/mayaasciiparser.h"
#include "mayapreview/binary/mayabinaryreader.h"
#include "mayapreview/geometry/inlinemesh.h"
#include "mayapreview/geometry/meshtriangles.h"
#include "mayapreview/previewrenderer.h"
#include "mayapreview/texture/texturefiles.h"

#include "preview/mbwriter.h"

#include <QDir>
#include <QProcess>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include <sys/stat.h>

using namespace MayaPreview;

#if defined(__SANITIZE_ADDRESS__)
// Set where the build runs under AddressSanitizer, in the form of compilers that announce it with
// a macro of their own. hugePictureHeaders leaves out its memory check when it is defined, since
// freed memory is then held back and raises the peak.
#define QMAYA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The test stands in an #if of its own because a preprocessor that lacks __has_feature cannot
// parse a call of it, not even behind "defined(...) &&" on the same line.
#define QMAYA_ASAN 1
#endif
#endif

namespace
{

// A row of faces, UV indices numbered from the face: face f's corner k
// takes UV (f * 4 + k) in set 0, and in set 1 only the odd faces have UVs.
QByteArray faceRowText(int faces, bool secondSet)
{
    // The -s count, the -ch count and the index range have to agree with the loop below: for 3
    // faces that is -s 3, -ch 12 and .fc[0:2].
    QByteArray s = "\tsetAttr -s " + QByteArray::number(faces) + " -ch " + QByteArray::number(faces * 4)
        + " \".fc[0:" + QByteArray::number(faces - 1) + "]\" -type \"polyFaces\"";
    // Edges are numbered from the face like the UVs, so no two faces share one: face 2 has edges 8
    // 9 10 11. The edges and points themselves are not written, and readsUVSets looks at corner
    // counts and UVs alone.
    for (int f = 0; f < faces; ++f) {
        s += "\n\t\tf 4 " + QByteArray::number(f * 4) + ' ' + QByteArray::number(f * 4 + 1) + ' '
            + QByteArray::number(f * 4 + 2) + ' ' + QByteArray::number(f * 4 + 3);
        s += "\n\t\tmu 0 4";
        // Face 1 gets "mu 0 4 4 5 6 7", so in set 0 the UV index of a corner equals the corner's
        // own number in the mesh. readsUVSets relies on this when it compares cornerUVs[k] with k.
        for (int k = 0; k < 4; ++k)
            s += ' ' + QByteArray::number(f * 4 + k);
        // Set 1 runs backwards, 3 2 1 0, so that its corners cannot be mistaken for those of set
        // 0. An even face has no "mu 1" at all, and its corners must then read as -1. With an odd
        // number of faces the last one is even, so the set has to be filled up past its last entry
        // too.
        if (secondSet && f % 2)
            s += "\n\t\tmu 1 4 3 2 1 0";
    }
    // One semicolon ends the whole row: however many faces there are, they form a single setAttr
    // statement.
    return s + ";\n";
}


// With OrthoCamera's 20 units across 200 pixels, one unit is 10 pixels and the picture is 10 units
// tall. worldOfPixel and the pixel positions in the tests have these numbers written in, so a
// change of size has to be made there too. programScene writes the same size into its scene as
// text.
const int Width = 200;
const int Height = 100;

// An orthographic camera at z = 10 looking down -Z, 20 units wide: a
// picture pixel (px, py) sees world (px + 0.5) / 10 - 10, 5 - (py + 0.5) / 10.
const QByteArray OrthoCamera = "createNode transform -n \"cam\";\n\tsetAttr \".t\" -type \"double3\" 0 0 10 ;\n"
                               "createNode camera -n \"camShape\" -p \"cam\";\n\tsetAttr \".o\" yes;\n"
                               "\tsetAttr \".ow\" 20;\n";

// The half moves to the pixel's middle, and y is turned over because rows count downwards. Pixel
// (80, 70) is at (-1.95, -2.05), next to the middle of the plane's lower left quadrant, which is
// why the tests sample there.
QPointF worldOfPixel(int px, int py)
{
    return QPointF((px + 0.5) / 10.0 - 10.0, 5.0 - (py + 0.5) / 10.0);
}

// A square from (-4, -4) to (4, 4) facing the camera, UV (0, 0) at its
// lower left corner and (1, 1) at its upper right.
const QByteArray TexturedPlane =
    "createNode transform -n \"plane\";\ncreateNode mesh -n \"planeShape\" -p \"plane\";\n"
    "\tsetAttr \".uvst[0].uvsn\" -type \"string\" \"map1\";\n"
    "\tsetAttr -s 4 \".uvst[0].uvsp[0:3]\" -type \"float2\" 0 0 1 0 1 1 0 1;\n"
    "\tsetAttr -s 4 \".vt[0:3]\" -4 -4 0 4 -4 0 4 4 0 -4 4 0;\n"
    "\tsetAttr -s 4 \".ed[0:3]\" 0 1 0 1 2 0 2 3 0 3 0 0;\n"
    "\tsetAttr -s 1 \".fc[0]\" -type \"polyFaces\" f 4 0 1 2 3 mu 0 4 0 1 2 3;\n";

// The picture's quadrants, as UV sees them: lower left, lower right,
// upper left, upper right.
const QColor Quadrant[4] = {QColor(40, 80, 200), QColor(240, 240, 240), QColor(200, 30, 30), QColor(20, 180, 60)};

// Paints Quadrant[index] over the four quarters, with index 1 added for the right half and 2 for
// the upper half. At an odd side the halves are uneven: at 37, columns 0 to 17 are left and 18 to
// 36 right, so the seam lies half a texel off the middle. placesTextures allows for that in its
// margin.
bool writeQuadrants(const QString &path, int side = 64)
{
    // RGB32 has no alpha, so the file holds the quadrant colours exactly as given.
    QImage image(side, side, QImage::Format_RGB32);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            // Row 0 is the picture's top: UV v = 1.
            const int index = (x >= side / 2 ? 1 : 0) + (y < side / 2 ? 2 : 0);
            // Pixel (0, 0) gets index 0 + 2 = 2, the upper left colour; textureLimits checks the
            // first texel read back against it.
            image.setPixelColor(x, y, Quadrant[index]);
        }
    }
    // Callers pass paths such as maps/tex.png in an empty temporary folder, and save does not
    // create folders. If the folder cannot be made, save fails and the function returns false.
    QDir().mkpath(QFileInfo(path).absolutePath());
    return image.save(path, "PNG");
}

// A lambert whose colour a file texture gives, its UVs from a
// place2dTexture with the attributes given; the plane is in its group.
QByteArray texturedMaterial(const QByteArray &path, const QByteArray &placement,
                            const QByteArray &lambert = "\tsetAttr \".c\" -type \"float3\" 0.25 0.5 1 ;\n")
{
    // A setAttr without a node name applies to the node created last, so lambert must follow the
    // lambert's createNode and placement that of the place2dTexture. Several tests edit this text
    // with replace, which does nothing when the words are not found: rewording a line here can
    // quietly turn off what such a test sets up. The default colour, 0.25 0.5 1, is in no
    // quadrant, so a texture that was not read is seen at once.
    return "createNode lambert -n \"mat\";\n" + lambert
        + "createNode file -n \"tex\";\n\tsetAttr \".ftn\" -type \"string\" \"" + path
        + "\";\ncreateNode place2dTexture -n \"place\";\n" + placement
        + "createNode shadingEngine -n \"sg\";\nconnectAttr \"mat.oc\" \"sg.ss\";\n"
          "connectAttr \"planeShape.iog\" \"sg.dsm\" -na;\nconnectAttr \"tex.oc\" \"mat.c\";\n"
          "connectAttr \"place.o\" \"tex.uv\";\nconnectAttr \"place.re\" \"tex.re\";\n"
          "connectAttr \"place.of\" \"tex.of\";\n";
}

// Renders in this process, with no file written for the scene: sceneFile only says where the scene
// would be, which decides where its textures are looked for. The path therefore need not exist,
// but its folder matters. On failure the error text is dropped and the caller sees just false;
// warnings are handed back for the caller to check.
bool drawFile(const QByteArray &scene, const QString &sceneFile, Image *image, std::vector<std::string> *warnings)
{
    // The size comes from these settings, so scenes drawn this way need no defaultResolution,
    // unlike those given to the program by runProgram.
    RenderSettings settings;
    settings.width = Width;
    settings.height = Height;
    settings.sceneFile = sceneFile.toStdString();
    std::string error;
    return renderScene(scene.constData(), size_t(scene.size()), settings, image, warnings, &error);
}

// A pixel is packed as 0xAARRGGBB: 0xff2850c8 gives red 40, green 80 and blue 200, opaque.
QColor colorAt(const Image &image, int x, int y)
{
    const uint32_t p = image.pixel(x, y);
    return QColor(int((p >> 16) & 0xff), int((p >> 8) & 0xff), int(p & 0xff), int(p >> 24));
}

// Compares red, green and blue and leaves alpha out. The tolerance of 1 takes up rounding: 0.9 *
// 255 is 229.5, which may come out as 229 or 230 by way of float arithmetic.
bool near(const QColor &a, const QColor &b, int tolerance = 1)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// The colour a surface shows under a light of the given strength: 200 at 0.8 gives 160. Channels
// stop at 255, and adding 0.5 before the cut to int rounds to nearest.
QColor scaled(const QColor &c, double factor)
{
    const auto channel = [factor](int v) { return int(std::min(1.0, v / 255.0 * factor) * 255.0 + 0.5); };
    return QColor(channel(c.red()), channel(c.green()), channel(c.blue()));
}

QString describe(const QColor &got, const QColor &expected, int x, int y)
{
    return QStringLiteral("pixel (%1, %2): got %3, expected %4").arg(x).arg(y).arg(got.name(), expected.name());
}

// Joined into one line so that a failed check shows the whole list; an empty list gives an empty
// string.
QString warningsText(const std::vector<std::string> &warnings)
{
    QStringList list;
    for (const std::string &w : warnings)
        list << QString::fromStdString(w);
    return list.join(QLatin1String(" | "));
}

} // namespace

// Qt Test calls a slot named x_data before x and then runs x once for each row, so the columns
// added there must match the QFETCH names and types. The class has no members: a test that needs
// files makes a temporary folder of its own, and rows do not depend on one another. Some tests
// call the reader or renderer in this process; others start the programs found in the folder named
// by QMAYA_BIN_DIR, which must be set for them.
class PreviewTexturesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsUVSets_data();
    void readsUVSets();
    void boundsUVFills_data();
    void boundsUVFills();
    void readsBinaryUVSets_data();
    void readsBinaryUVSets();
    void trianglesSplitAtUVSeams();
    void placesTextures_data();
    void placesTextures();
    void placedByTheFileNode();
    void findsTextureFiles_data();
    void findsTextureFiles();
    void pictureChannels_data();
    void pictureChannels();
    void textureLimits_data();
    void textureLimits();
    void surfaceShaderIsFlat_data();
    void surfaceShaderIsFlat();
    void lambertUnderLight_data();
    void lambertUnderLight();
    void perspectiveCorrectUVs();
    void distantTexturesDoNotAlias_data();
    void distantTexturesDoNotAlias();
    void udimTiles_data();
    void udimTiles();
    void texturesOnShaders_data();
    void texturesOnShaders();
    void binarySceneTextured_data();
    void binarySceneTextured();
    void texturesPerFace_data();
    void texturesPerFace();
    void programFindsTexturesBesideTheScene_data();
    void programFindsTexturesBesideTheScene();
    void expandsVariables_data();
    void expandsVariables();
    void oneWarningForMissingTextures_data();
    void oneWarningForMissingTextures();
    void refusesFilesThatAreNoPictures_data();
    void refusesFilesThatAreNoPictures();
    void hugePictureHeaders_data();
    void hugePictureHeaders();
};

// The face counts are chosen with the second set in mind: with 2 faces the last one has UVs in set
// 1, with 3 or 30001 it has none, so that set must still be filled to its full length. A face
// takes about 70 bytes of text here, so the chunked rows make a statement of some 2 MB.
void PreviewTexturesTest::readsUVSets_data()
{
    QTest::addColumn<int>("faces");
    QTest::addColumn<bool>("secondSet");
    QTest::addColumn<bool>("longNames");
    QTest::newRow("one face") << 1 << false << false;
    QTest::newRow("two sets") << 2 << true << false;
    QTest::newRow("long names") << 3 << true << true;
    // Statements of more than ParallelStatementBytes are read in chunks.
    QTest::newRow("chunked, one set") << 30000 << false << false;
    QTest::newRow("chunked, two sets") << 30001 << true << false;
}

// Reads one generated mesh and compares its UV sets with what the numbering of faceRowText
// predicts. Attribute names come in short and long forms, which must lead to the same sets.
void PreviewTexturesTest::readsUVSets()
{
    QFETCH(int, faces);
    QFETCH(bool, secondSet);
    QFETCH(bool, longNames);
    const QByteArray set = longNames ? "uvSet" : "uvst", name = longNames ? "uvSetName" : "uvsn",
                     points = longNames ? "uvSetPoints" : "uvsp";
    QByteArray text = "//Maya ASCII 2024 scene\ncreateNode transform -n \"t\";\ncreateNode mesh -n \"s\" -p \"t\";\n";
    text += "\tsetAttr \"." + set + "[0]." + name + "\" -type \"string\" \"map1\";\n";
    text += "\tsetAttr -s 4 \"." + set + "[0]." + points + "[0:3]\" -type \"float2\" 0 0 0.5 0 0.5 1 0 1;\n";
    // A single element written after a range adds to the set instead of replacing it: the set ends
    // with five UVs, ten floats, the last pair being 0.25 0.75.
    text += "\tsetAttr \"." + set + "[0]." + points + "[4]\" -type \"float2\" 0.25 0.75;\n";
    if (secondSet) {
        text += "\tsetAttr \"." + set + "[1]." + name + "\" -type \"string\" \"second\";\n";
        // The range starts at index 2 and -s 2 counts only what is written, so the set has four
        // UVs of which the first two were never given.
        text += "\tsetAttr -s 2 \"." + set + "[1]." + points + "[2:3]\" -type \"float2\" 1 1 0.5 0.5;\n";
    }
    text += faceRowText(faces, secondSet) + "setAttr \".v\" 1;\n";

    // The same text is read on one thread and on eight and held to the same expectations, so a
    // statement split into chunks must give what an unsplit one gives, with no corner lost or
    // moved where chunks meet.
    for (unsigned threads : {1u, 8u}) {
        MayaScene scene;
        std::string error;
        QVERIFY2(parseMayaAscii(text.constData(), size_t(text.size()), &scene, &error, threads), error.c_str());
        const int node = scene.findNode("s");
        QVERIFY(node >= 0);
        const MeshData *mesh = scene.nodes[size_t(node)].mesh.get();
        QVERIFY(mesh);
        QCOMPARE(mesh->faceEdges.size(), size_t(faces) * 4);
        QCOMPARE(mesh->uvSets.size(), size_t(secondSet ? 2 : 1));
        const MeshUVSet &first = mesh->uvSets[0];
        QCOMPARE(first.name, std::string("map1"));
        QCOMPARE(first.uvs, (std::vector<float>{0, 0, 0.5f, 0, 0.5f, 1, 0, 1, 0.25f, 0.75f}));
        // One UV index for each face corner, and a corner for each entry of faceEdges; the two
        // arrays are walked side by side elsewhere, so unequal lengths would be an error even if
        // the values were right.
        QCOMPARE(first.cornerUVs.size(), mesh->faceEdges.size());
        for (int k = 0; k < faces * 4; ++k)
            QCOMPARE(first.cornerUVs[size_t(k)], k);
        // Goes on to the next thread count, not out of the test: without a second set there is
        // nothing more to compare in this pass.
        if (!secondSet)
            continue;
        const MeshUVSet &second = mesh->uvSets[1];
        QCOMPARE(second.name, std::string("second"));
        // Elements before the first written are zero.
        QCOMPARE(second.uvs, (std::vector<float>{0, 0, 0, 0, 1, 1, 0.5f, 0.5f}));
        QCOMPARE(second.cornerUVs.size(), mesh->faceEdges.size());
        // Corner 5 is corner 1 of face 1, an odd face, and so has UV 3 - 1 = 2. Corner 2 belongs
        // to face 0, which names no UVs in this set, and is -1.
        for (int k = 0; k < faces * 4; ++k)
            QCOMPARE(second.cornerUVs[size_t(k)], (k / 4) % 2 ? 3 - k % 4 : -1);
    }
}

// Both sizes have the same shape, so the bound has to hold when the statement is read whole and
// when it is read in pieces by several threads.
void PreviewTexturesTest::boundsUVFills_data()
{
    QTest::addColumn<int>("faces");
    QTest::addColumn<unsigned>("threads");
    QTest::newRow("small, one thread") << 2000 << 1u;
    QTest::newRow("chunked") << 60000 << 8u;
}

// Guards against a small file that asks for a lot of memory: a set first named by the last face
// needs an entry for each corner before it, and 64 such sets would need 64 times the mesh's
// corners.
void PreviewTexturesTest::boundsUVFills()
{
    // Every UV set a mesh may have, each named by the last face only: the
    // corners before it would be filled once per set. The fills stay
    // within a small multiple of the file's size; sets kept are whole.
    QFETCH(int, faces);
    QFETCH(unsigned, threads);
    QByteArray text = "//Maya ASCII 2024 scene\ncreateNode transform -n \"t\";\ncreateNode mesh -n \"s\" -p \"t\";\n"
                      "\tsetAttr -s " + QByteArray::number(faces) + " \".fc[0:" + QByteArray::number(faces - 1)
        + "]\" -type \"polyFaces\"";
    // A face costs 10 bytes of text and has 3 corners. At 2000 faces the file is about 21000 bytes
    // and one set fills 6000 entries.
    for (int f = 0; f < faces; ++f)
        text += " f 3 0 1 2";
    // These follow the last face without another "f", so they all belong to it. They add under
    // 1000 bytes, yet asking for 64 sets in full would mean 384000 entries at 2000 faces.
    for (int set = 0; set < 64; ++set)
        text += " mu " + QByteArray::number(set) + " 3 0 1 2";
    text += ";\n";
    MayaScene scene;
    std::string error;
    QVERIFY2(parseMayaAscii(text.constData(), size_t(text.size()), &scene, &error, threads), error.c_str());
    const MeshData &mesh = *scene.nodes[size_t(scene.findNode("s"))].mesh;
    QCOMPARE(mesh.faceEdges.size(), size_t(faces) * 3);
    size_t filled = 0, kept = 0;
    for (const MeshUVSet &set : mesh.uvSets) {
        // A set given up for the bound is left with no corners at all; a half filled one would
        // fail the size check below.
        if (set.cornerUVs.empty())
            continue;
        ++kept;
        QCOMPARE(set.cornerUVs.size(), mesh.faceEdges.size());
        filled += set.cornerUVs.size();
        // The last face's corners hold the UVs it names.
        QCOMPARE(set.cornerUVs.back(), 2);
    }
    // At least one set must survive and at least one must be dropped: with all 64 kept nothing
    // would have been bounded, and with none kept an ordinary mesh would lose its UVs as well.
    QVERIFY2(kept >= 1 && kept < 64, qPrintable(QString::number(kept)));
    // At 2000 faces three times the text is about 63000 entries, room for ten sets of 6000.
    QVERIFY2(filled <= 3 * size_t(text.size()), qPrintable(QString::number(filled)));
}

// The two columns are independent: the width of the chunk headers in the file, and whether the UVs
// come inside the mesh blob or as attributes of their own beside it.
void PreviewTexturesTest::readsBinaryUVSets_data()
{
    QTest::addColumn<bool>("wide");
    QTest::addColumn<bool>("blob");
    QTest::newRow("FOR4 blob") << false << true;
    QTest::newRow("FOR8 blob") << true << true;
    QTest::newRow("FOR4 attributes") << false << false;
    QTest::newRow("FOR8 attributes") << true << false;
}

// Writes a small mesh with MbWriter, reads it back and compares. With the blob, corners are
// checked as well; with attributes, the blob has no UVs and only the set's name and values are
// there to check.
void PreviewTexturesTest::readsBinaryUVSets()
{
    QFETCH(bool, wide);
    QFETCH(bool, blob);
    const MbWriter w(wide);
    // A quad and a triangle on four vertices; the triangle's last corner
    // has no UV.
    const QVector<float> points{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    // Pairs of vertices. Edge 4 joins 0 and 2 and closes the triangle, which shares edges 0 and 1
    // with the quad.
    const QVector<int> edges{0, 1, 1, 2, 2, 3, 3, 0, 0, 2};
    // A complemented index means the edge is walked from its second vertex to its first: ~4 is -5
    // and goes from 2 back to 0, so the triangle visits 0, 1, 2.
    const QVector<QVector<int>> faces{{0, 1, 2, 3}, {0, 1, ~4}};
    const QVector<float> uvs{0, 0, 1, 0, 1, 1, 0, 1, 0.5f, 0.5f};
    // One entry per corner, the quad's four and then the triangle's three. Vertex 0 has UV 0 in
    // the quad and UV 4 in the triangle, so UVs cannot be kept per vertex.
    const QVector<int> corners{0, 1, 2, 3, 4, 2, -1};
    QList<QByteArray> attributes;
    if (blob) {
        attributes << w.mesh("o", points, edges, faces, false, {}, uvs, corners);
    } else {
        // The range starts at 1, which leaves element 0 to be filled in: two pairs written, three
        // in the set.
        attributes << w.mesh("o", points, edges, faces) << w.string("uvst[0].uvsn", "named")
                   << w.floats("FLT2", "uvst[0].uvsp[1:2]", {0.25f, 0.5f, 0.75f, 1.0f});
    }
    const QByteArray file = w.scene({w.node("XFRM", "t"), w.node("DMSH", "s", "t", attributes)});
    MayaScene scene;
    std::string error;
    QVERIFY2(parseMayaBinary(file.constData(), size_t(file.size()), &scene, &error), error.c_str());
    const int node = scene.findNode("s");
    QVERIFY(node >= 0 && scene.nodes[size_t(node)].mesh);
    const MeshData &mesh = *scene.nodes[size_t(node)].mesh;
    // 4 corners of the quad and 3 of the triangle.
    QCOMPARE(mesh.faceEdges.size(), size_t(7));
    QCOMPARE(mesh.uvSets.size(), size_t(1));
    if (blob) {
        QCOMPARE(mesh.uvSets[0].name, std::string("map1"));
        QCOMPARE(mesh.uvSets[0].uvs, std::vector<float>(uvs.begin(), uvs.end()));
        QCOMPARE(mesh.uvSets[0].cornerUVs, std::vector<int32_t>(corners.begin(), corners.end()));
        // Through to the polygon mesh, each corner keeps its UV.
        const PolyMesh poly = polyMeshFromInline(mesh);
        QCOMPARE(poly.uvSets.size(), size_t(1));
        QCOMPARE(poly.uvSets[0].cornerUVs, std::vector<int32_t>(corners.begin(), corners.end()));
    } else {
        // The attributes name the set after the blob's; elements before
        // the first written are zero.
        QCOMPARE(mesh.uvSets[0].name, std::string("named"));
        QCOMPARE(mesh.uvSets[0].uvs, (std::vector<float>{0, 0, 0.25f, 0.5f, 0.75f, 1.0f}));
    }
}

// Builds a mesh by hand, turns it into triangles and counts the render vertices at the two ends of
// the shared edge: one where the UVs agree, two where they do not.
void PreviewTexturesTest::trianglesSplitAtUVSeams()
{
    // Two quads sharing the edge 1-4 (vertices 1 and 4) with a soft edge
    // between them: their corners on it share a normal, and a render
    // vertex where their UVs agree; where they differ (vertex 4: UV 4 on
    // one side, UV 6 on the other) the vertex is split.
    MeshData d;
    // Three points along y = 0, then three along y = 1: vertex 1 is at (1, 0) and vertex 4 right
    // above it at (1, 1).
    d.points = {0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 1, 0, 1, 1, 0, 2, 1, 0};
    d.edges = {0, 1, 1, 4, 4, 3, 3, 0, 1, 2, 2, 5, 5, 4};
    // Just edge 1, between vertices 1 and 4, is soft. It is the one edge both faces use.
    d.edgeSoft = {0, 1, 0, 0, 0, 0, 0};
    // One more entry than there are faces: face f's corners run from faceStarts[f] up to, not
    // including, faceStarts[f + 1].
    d.faceStarts = {0, 4, 8};
    // Face 0 walks vertices 0, 1, 4, 3. Face 1 walks 1, 2, 5, 4 and comes back down the shared
    // edge, hence ~1.
    d.faceEdges = {0, 1, 2, 3, 4, 5, 6, ~1};
    MeshUVSet set;
    set.uvs = {0, 0, 0.5f, 0, 1, 0, 0, 1, 0.5f, 1, 1, 1, 0.25f, 0.75f};
    // In the order of the corners above: vertex 1 is corner 1 of face 0 and corner 0 of face 1,
    // with UV 1 both times. Vertex 4 is corner 2 of face 0 with UV 4, (0.5, 1), and corner 3 of
    // face 1 with UV 6, (0.25, 0.75).
    set.cornerUVs = {0, 1, 4, 3, 1, 2, 5, 6};
    d.uvSets.push_back(set);
    const PolyMesh mesh = polyMeshFromInline(d);
    QVERIFY(mesh.isConsistent());
    const std::shared_ptr<Geometry> g = trianglesOf(mesh);
    const size_t vertices = g->positions.size() / 3;
    QCOMPARE(g->uvs.size(), vertices * 2);
    QCOMPARE(g->normals.size(), vertices * 3);
    // Every triangle corner has its corner's position and UV.
    const auto uvOfPoint = [&](float x, float y, int face) {
        for (size_t k = mesh.faceBegin(size_t(face)); k < mesh.faceEnd(size_t(face)); ++k) {
            const uint32_t v = mesh.faceVertices[k];
            if (mesh.points[v * 3] == x && mesh.points[v * 3 + 1] == y) {
                const int32_t uv = mesh.uvSets[0].cornerUVs[k];
                return QPointF(mesh.uvSets[0].uvs[size_t(uv) * 2], mesh.uvSets[0].uvs[size_t(uv) * 2 + 1]);
            }
        }
        // No such corner in the face: no UV of the mesh is negative, so the comparison in the loop
        // below fails.
        return QPointF(-1, -1);
    };
    size_t atVertex1 = 0, atVertex4 = 0;
    std::vector<uint32_t> seen;
    for (size_t i = 0; i < g->triangles.size(); ++i) {
        const uint32_t v = g->triangles[i];
        const float x = g->positions[v * 3], y = g->positions[v * 3 + 1];
        // Three indices make a triangle, so i / 3 is the triangle, and triangleFaces gives the
        // polygon it was cut from.
        const int face = int(g->triangleFaces[i / 3]);
        // Comes before the test for vertices already seen: a render vertex used by both faces must
        // be right for each of them, not just for the first to reach it.
        QCOMPARE(QPointF(g->uvs[v * 2], g->uvs[v * 2 + 1]), uvOfPoint(x, y, face));
        // A render vertex is shared by several triangles, and must be counted once for the totals
        // to say how many were made.
        if (std::find(seen.begin(), seen.end(), v) != seen.end())
            continue;
        seen.push_back(v);
        atVertex1 += x == 1 && y == 0;
        atVertex4 += x == 1 && y == 1;
        // The split keeps the normal across the soft edge.
        QCOMPARE(g->normals[v * 3 + 2], 1.0f);
    }
    // Had the seam been split along its whole length, this would be 2; had UVs been ignored, the
    // next count would be 1.
    QCOMPARE(atVertex1, size_t(1));
    QCOMPARE(atVertex4, size_t(2));
}

// The columns describe the placement and the size of the picture; what each pixel should show is
// worked out in the test, so a new row needs no expected values. Only U can be mirrored or left
// unwrapped here.
void PreviewTexturesTest::placesTextures_data()
{
    QTest::addColumn<QPointF>("repeat");
    QTest::addColumn<QPointF>("offset");
    QTest::addColumn<bool>("wrapU");
    QTest::addColumn<bool>("mirrorU");
    QTest::addColumn<int>("side");
    QTest::addColumn<double>("rotate"); // degrees
    QTest::newRow("as it is") << QPointF(1, 1) << QPointF(0, 0) << true << false << 64 << 0.0;
    QTest::newRow("4 x 4 texels") << QPointF(1, 1) << QPointF(0, 0) << true << false << 4 << 0.0;
    QTest::newRow("odd size") << QPointF(1, 1) << QPointF(0, 0) << true << false << 37 << 0.0;
    QTest::newRow("repeat 2 x 2") << QPointF(2, 2) << QPointF(0, 0) << true << false << 64 << 0.0;
    QTest::newRow("repeat 3 x 1") << QPointF(3, 1) << QPointF(0, 0) << true << false << 64 << 0.0;
    QTest::newRow("offset") << QPointF(1, 1) << QPointF(0.25, 0.5) << true << false << 64 << 0.0;
    QTest::newRow("negative offset") << QPointF(1, 1) << QPointF(-0.25, -0.75) << true << false << 64 << 0.0;
    QTest::newRow("repeat and offset") << QPointF(2, 1) << QPointF(0.5, 0.25) << true << false << 64 << 0.0;
    QTest::newRow("mirror U") << QPointF(2, 1) << QPointF(0, 0) << true << true << 64 << 0.0;
    // U runs from 0.25 to 3.25, so it passes through plain repeats 0 and 2 and mirrored repeats 1
    // and 3.
    QTest::newRow("mirror U, offset") << QPointF(3, 1) << QPointF(0.25, 0) << true << true << 64 << 0.0;
    // U runs from 0.5 to 1.5: the left half of the plane shows the picture's right half, and the
    // right half the file's default colour.
    QTest::newRow("no wrap U") << QPointF(1, 1) << QPointF(0.5, 0) << false << false << 64 << 0.0;
    // U runs from -0.5 to 1.5, so the picture has the default colour on both sides of it.
    QTest::newRow("no wrap U, repeat") << QPointF(2, 1) << QPointF(-0.5, 0) << false << false << 64 << 0.0;
    // Turned counter-clockwise about UV (0.5, 0.5) after repeat and offset.
    QTest::newRow("rotate 90") << QPointF(1, 1) << QPointF(0, 0) << true << false << 64 << 90.0;
    QTest::newRow("rotate 30") << QPointF(1, 1) << QPointF(0, 0) << true << false << 64 << 30.0;
    QTest::newRow("rotate -45, repeat, offset") << QPointF(2, 1) << QPointF(0.25, 0) << true << false << 64 << -45.0;
}

// Works out, for a grid of pixels, where on the picture each one falls, and compares the drawn
// colour with that quadrant's. Pixels too near an edge between colours are left out, since they
// may rightly show a blend.
void PreviewTexturesTest::placesTextures()
{
    QFETCH(QPointF, repeat);
    QFETCH(QPointF, offset);
    QFETCH(bool, wrapU);
    QFETCH(bool, mirrorU);
    QFETCH(int, side);
    QFETCH(double, rotate);
    QTemporaryDir dir;
    QVERIFY(writeQuadrants(dir.filePath("tex.png"), side));
    QByteArray placement = "\tsetAttr \".re\" -type \"float2\" " + QByteArray::number(repeat.x()) + ' '
        + QByteArray::number(repeat.y()) + " ;\n\tsetAttr \".of\" -type \"float2\" " + QByteArray::number(offset.x())
        + ' ' + QByteArray::number(offset.y()) + " ;\n";
    // Written only when they differ from the default, so the plain rows also check that the
    // defaults are what the formula below assumes.
    if (!wrapU)
        placement += "\tsetAttr \".wu\" no;\n";
    if (mirrorU)
        placement += "\tsetAttr \".mu\" yes;\n";
    if (rotate != 0)
        placement += "\tsetAttr \".r\" " + QByteArray::number(rotate) + ";\n";
    // acos(-1) is pi; the scene takes degrees, the formula radians.
    const double angle = rotate * std::acos(-1.0) / 180;
    // Diffuse 1 and the default light straight on: the texture's colour
    // shows as it is.
    const QByteArray scene = OrthoCamera + TexturedPlane
        + texturedMaterial("tex.png", placement, "\tsetAttr \".dc\" 1;\n");
    Image image;
    std::vector<std::string> warnings;
    QVERIFY(drawFile(scene, dir.filePath("scene.ma"), &image, &warnings));
    QVERIFY2(warnings.empty(), qPrintable(warningsText(warnings)));
    int checked = 0;
    // The plane covers columns 60 to 139 and rows 10 to 89. The loops stay two pixels inside it,
    // so no sample touches the plane's outline.
    for (int py = 12; py < 88; py += 3) {
        for (int px = 62; px < 138; px += 3) {
            const QPointF w = worldOfPixel(px, py);
            const double u = (w.x() + 4) / 8, v = (w.y() + 4) / 8;
            // Repeat and offset first, then the turn; the order matters as soon as a row has both.
            // For the 90 degree row, u = v = 0.25 gives ds = dt = -0.25, hence s = 0.75 and t =
            // 0.25: the plane's lower left shows the picture's lower right.
            double s = u * repeat.x() + offset.x(), t = v * repeat.y() + offset.y();
            const double ds = s - 0.5, dt = t - 0.5;
            s = 0.5 + ds * std::cos(angle) - dt * std::sin(angle);
            t = 0.5 + ds * std::sin(angle) + dt * std::cos(angle);
            QColor expected;
            // Outside 0 to 1 an unwrapped picture does not repeat. Pixels within 0.02 of the
            // border are skipped because they may be part picture, part default colour.
            if (!wrapU && (s < 0 || s > 1)) {
                expected = QColor(128, 128, 128); // the file's default colour, 0.5
                if (std::abs(s) < 0.02 || std::abs(s - 1) < 0.02)
                    continue;
            } else {
                // floor rather than a cut to int, so that negative values wrap the right way:
                // -0.25 becomes 0.75.
                double fs = s - std::floor(s);
                const double ft = t - std::floor(t);
                // Odd repeats run backwards: s = 1.3 lies in repeat 1, and its 0.3 becomes 0.7.
                // Testing for "not 0" instead of "is 1" matters for negative repeats, where -1 % 2
                // is -1.
                if (mirrorU && int(std::floor(s)) % 2 != 0)
                    fs = 1 - fs;
                // Bilinear blends reach half a texel past a quadrant's
                // edge, and a pixel spans 0.1 / 8 of the UV range a repeat.
                const double margin = 0.55 / side + 0.15 / 8 * std::max(repeat.x(), repeat.y());
                // Colours change at the quadrants' seam, 0.5, and where one repeat meets the next,
                // 0 and 1.
                const auto nearEdge = [margin](double f) {
                    return std::abs(f) < margin || std::abs(f - 0.5) < margin || std::abs(f - 1) < margin;
                };
                if (nearEdge(fs) || nearEdge(ft))
                    continue;
                // The same numbering as in writeQuadrants: 1 for the right half, 2 for the upper
                // half.
                expected = Quadrant[(fs >= 0.5 ? 1 : 0) + (ft >= 0.5 ? 2 : 0)];
            }
            const QColor got = colorAt(image, px, py);
            QVERIFY2(near(got, expected), qPrintable(describe(got, expected, px, py)));
            ++checked;
        }
    }
    // Of the 676 pixels in the grid enough must be left after the skipping; otherwise a margin
    // grown too wide would let a row pass with nothing compared.
    QVERIFY2(checked >= 50, qPrintable(QString::number(checked)));
}

// Uses texturedMaterial's text with the place2dTexture taken out and its settings moved to the
// file node.
void PreviewTexturesTest::placedByTheFileNode()
{
    // No place2dTexture: the file node's own repeat and offset place it.
    QTemporaryDir dir;
    QVERIFY(writeQuadrants(dir.filePath("tex.png")));
    QByteArray material = texturedMaterial("tex.png", QByteArray(), "\tsetAttr \".dc\" 1;\n");
    // The removed createNode came right after the file node's attributes, so what is put in its
    // place now applies to the file node.
    material.replace("createNode place2dTexture -n \"place\";\n",
                     "\tsetAttr \".re\" -type \"float2\" 2 1 ;\n\tsetAttr \".of\" -type \"float2\" 0 0.5 ;\n");
    // The connections from the removed node are the last lines of the text, so cutting there drops
    // them and keeps the texture's connection to the lambert. A result of -1 would mean the
    // wording has changed.
    const int from = material.indexOf("connectAttr \"place.o\"");
    QVERIFY(from > 0);
    material.truncate(from);
    Image image;
    std::vector<std::string> warnings;
    QVERIFY(drawFile(OrthoCamera + TexturedPlane + material, dir.filePath("scene.ma"), &image, &warnings));
    QVERIFY2(warnings.empty(), qPrintable(warningsText(warnings)));
    // u 0.125 -> 0.25 (left), v 0.25 -> 0.75 (upper); u 0.375 -> 0.75.
    const struct {
        // Pixel (110, 30) has u = 0.631, doubled to 1.26 and so left, and v = 0.744, moved to 1.24
        // and so lower: quadrant 0.
        QPoint pixel;
        int quadrant;
    } checks[] = {{QPoint(70, 70), 2}, {QPoint(90, 70), 3}, {QPoint(110, 30), 0}, {QPoint(130, 30), 1}};
    for (const auto &c : checks) {
        const QColor got = colorAt(image, c.pixel.x(), c.pixel.y());
        const QColor expected = Quadrant[c.quadrant];
        QVERIFY2(near(got, expected), qPrintable(describe(got, expected, c.pixel.x(), c.pixel.y())));
    }
}

// A row says where the picture really is and, separately, how the scene names it. Rows with a
// warning expect the lambert's own colour; the words "folder", "junk" and "empty" in the texture
// column pick special files in the test. "Foreign" paths name folders that do not exist here and
// can be found by their last parts alone.
void PreviewTexturesTest::findsTextureFiles_data()
{
    QTest::addColumn<QString>("sceneFile"); // relative to the folder
    QTest::addColumn<QString>("texture");   // where the picture is, or "" for none
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QByteArray>("workspace"); // workspace.mel at the folder's top, if any
    QTest::addColumn<QString>("warning");      // "" when the texture shows

    // The project is the folder with workspace.mel in it, and its sourceImages rule says which
    // folder below it holds the pictures.
    const QByteArray project =
        "workspace -fr \"images\" \"images\";\nworkspace -fr \"sourceImages\" \"sourceimages\";\n";
    QTest::newRow("beside the scene") << "scene.ma" << "tex.png" << QByteArray("tex.png") << QByteArray() << "";
    QTest::newRow("folder below the scene")
        << "scene.ma" << "maps/tex.png" << QByteArray("maps/tex.png") << QByteArray() << "";
    // Two backslashes in the scene's text, which stand for one in a Maya string, and that one
    // separates folders.
    QTest::newRow("backslashes") << "scene.ma" << "maps/tex.png" << QByteArray("maps\\\\tex.png") << QByteArray() << "";
    QTest::newRow("folder above the scene")
        << "scenes/scene.ma" << "textures/tex.png" << QByteArray("../textures/tex.png") << QByteArray() << "";
    QTest::newRow("relative to the project")
        << "scenes/scene.ma" << "sourceimages/tex.png" << QByteArray("sourceimages/tex.png") << project << "";
    QTest::newRow("project two folders up")
        << "scenes/shots/scene.ma" << "sourceimages/tex.png" << QByteArray("sourceimages/tex.png") << project << "";
    QTest::newRow("foreign path, in the project's source images")
        << "scenes/scene.ma" << "sourceimages/tex.png" << QByteArray("X:/elsewhere/studio/sourceimages/tex.png")
        << project << "";
    // The rule, not the folder's usual name, decides: tex.png is in pictures, and the path as
    // written gives no hint of that.
    QTest::newRow("foreign path, renamed source images rule")
        << "scenes/scene.ma" << "pictures/tex.png" << QByteArray("D:\\\\x\\\\tex.png")
        << QByteArray("workspace -fr \"sourceImages\" \"pictures\";\n") << "";
    QTest::newRow("foreign path, beside the scene")
        << "scene.ma" << "tex.png" << QByteArray("/nowhere/at/all/tex.png") << QByteArray() << "";
    QTest::newRow("missing") << "scene.ma" << "" << QByteArray("gone.png") << QByteArray() << "file not found";
    QTest::newRow("missing, foreign path")
        << "scenes/scene.ma" << "" << QByteArray("C:/elsewhere/gone.png") << project << "file not found";
    QTest::newRow("a folder") << "scene.ma" << "folder" << QByteArray("folder") << QByteArray() << "a folder";
    QTest::newRow("not a picture") << "scene.ma" << "junk" << QByteArray("junk.png") << QByteArray() << "junk.png";
    QTest::newRow("empty file") << "scene.ma" << "empty" << QByteArray("empty.png") << QByteArray() << "an empty file";
    // Files below /proc report a size of 0 although reading them gives text, so this one counts as
    // empty by its size.
    QTest::newRow("a file of /proc") << "scene.ma" << "" << QByteArray("/proc/self/status") << QByteArray()
                                     << "an empty file";
}

// Sets up the files of a row, draws the plane and looks at the middle of each quadrant. The scene
// itself is never saved, but its folder has to exist for paths such as ../textures to lead
// anywhere.
void PreviewTexturesTest::findsTextureFiles()
{
    QFETCH(QString, sceneFile);
    QFETCH(QString, texture);
    QFETCH(QByteArray, written);
    QFETCH(QByteArray, workspace);
    QFETCH(QString, warning);
    QTemporaryDir dir;
    QDir().mkpath(QFileInfo(dir.filePath(sceneFile)).absolutePath());
    // The file closes at the end of this block, so its text is on disk before the scene is drawn.
    if (!workspace.isEmpty()) {
        QFile mel(dir.filePath("workspace.mel"));
        QVERIFY(mel.open(QIODevice::WriteOnly));
        mel.write(workspace);
    }
    if (texture == "folder") {
        QVERIFY(QDir().mkpath(dir.filePath("scene.ma/../folder")));
    } else if (texture == "junk" || texture == "empty") {
        QFile junk(dir.filePath(texture + ".png"));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        // An "empty" file is created by opening it and left without a byte.
        if (texture == "junk")
            junk.write("this is no picture at all\n");
    } else if (!texture.isEmpty()) {
        QVERIFY(writeQuadrants(dir.filePath(texture)));
    }
    const QByteArray scene = OrthoCamera + TexturedPlane + texturedMaterial(written, QByteArray());
    Image image;
    std::vector<std::string> warnings;
    QVERIFY(drawFile(scene, dir.filePath(sceneFile), &image, &warnings));
    // The quadrants' middles; a texture not read leaves the lambert's
    // colour (0.25 0.5 1) times its diffuse (0.8).
    const QPoint middles[4] = {QPoint(80, 70), QPoint(120, 70), QPoint(80, 30), QPoint(120, 30)};
    // For a picture not found the same pixels must show the lambert: 0.25 0.5 1 at diffuse 0.8 is
    // (51, 102, 204) in all four quadrants.
    for (int q = 0; q < 4; ++q) {
        const QColor expected = warning.isEmpty() ? scaled(Quadrant[q], 0.8) : scaled(QColor(255, 255, 255), 0.8);
        const QColor material = QColor(int(0.25 * 0.8 * 255 + 0.5), int(0.5 * 0.8 * 255 + 0.5), int(0.8 * 255 + 0.5));
        const QColor got = colorAt(image, middles[q].x(), middles[q].y());
        const QColor want = warning.isEmpty() ? expected : material;
        QVERIFY2(near(got, want), qPrintable(describe(got, want, middles[q].x(), middles[q].y())));
    }
    if (warning.isEmpty()) {
        QVERIFY2(warnings.empty(), qPrintable(warningsText(warnings)));
        return;
    }
    // One warning, naming the file as written.
    QCOMPARE(warnings.size(), size_t(1));
    const QString text = QString::fromStdString(warnings.front());
    QVERIFY2(text.contains(QString::fromLatin1(written)) && text.contains(warning), qPrintable(text));
}

void PreviewTexturesTest::pictureChannels_data()
{
    QTest::addColumn<int>("format"); // QImage::Format
    QTest::addColumn<bool>("grey");
    QTest::newRow("grey") << int(QImage::Format_Grayscale8) << true;
    QTest::newRow("grey, 16 bits") << int(QImage::Format_Grayscale16) << true;
    QTest::newRow("RGB") << int(QImage::Format_RGB888) << false;
    QTest::newRow("RGB and alpha") << int(QImage::Format_ARGB32) << false;
    QTest::newRow("RGB, 16 bits and alpha") << int(QImage::Format_RGBA64) << false;
}

// Calls loadTextureFiles directly, without a scene or a drawing, and compares texels. The sides,
// 37 and 23, are odd and differ, so a mix-up of rows and columns or a wrong row length shows.
void PreviewTexturesTest::pictureChannels()
{
    // Every texel of a picture of any channels reads as three: grey ones
    // grey in all of them.
    QFETCH(int, format);
    QFETCH(bool, grey);
    QTemporaryDir dir;
    const int w = 37, h = 23;
    QImage picture(w, h, QImage::Format(format));
    // The colours vary along both axes, so a shifted texel does not match. The alpha of 200 must
    // leave the colours alone: multiplied in, a red of 252 would read as 198, and near() would
    // fail.
    const auto colorOf = [grey](int x, int y) {
        const int r = (x * 7) % 256, g = (y * 11) % 256, b = (x * y) % 256;
        return grey ? QColor(r, r, r) : QColor(r, g, b, 200);
    };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            picture.setPixelColor(x, y, colorOf(x, y));
    }
    QVERIFY(picture.save(dir.filePath("p.png"), "PNG"));
    std::vector<TextureFile> files{{"p.png", "tex", std::make_shared<SurfaceTexture>()}};
    std::vector<std::string> warnings;
    loadTextureFiles(files, dir.filePath("scene.ma").toStdString(), TextureLimits(), &warnings);
    QVERIFY2(warnings.empty(), qPrintable(warningsText(warnings)));
    const TextureImage &image = *files[0].texture->image;
    QCOMPARE(image.width, w);
    QCOMPARE(image.height, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Asks the picture, not colorOf, because the picture's format may already have rounded
            // or dropped part of the colour.
            const QColor c = picture.pixelColor(x, y);
            // Three floats a texel, row after row from the top, whatever the file had: 0.0 to 1.0
            // stands for 0 to 255.
            const float *t = &image.rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
            const QColor got(int(t[0] * 255 + 0.5f), int(t[1] * 255 + 0.5f), int(t[2] * 255 + 0.5f));
            QVERIFY2(near(got, c), qPrintable(describe(got, c, x, y)));
        }
    }
    // The mipmap halves down to one texel.
    QVERIFY(!image.smaller.empty());
    QCOMPARE(image.smaller.front().width, (w + 1) / 2);
    QCOMPARE(image.smaller.back().width, 1);
    QCOMPARE(image.smaller.back().height, 1);
}

// Each row changes one limit and leaves the rest at their defaults. Rows come in pairs where they
// can, one at the limit and one just past it, so a comparison off by one is noticed. An expected
// side of 0 means the picture must be left out with a warning.
void PreviewTexturesTest::textureLimits_data()
{
    QTest::addColumn<QString>("limit");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<int>("secondPicture"); // 0: the same file again, 1: another file
    QTest::addColumn<int>("firstSide");     // 0: not read
    QTest::addColumn<int>("secondSide");
    QTest::addColumn<QString>("warning");
    // Two 64 x 64 pictures; 64 * 64 * 12 bytes decoded each, and a third
    // more for the mipmap.
    QTest::newRow("within") << "" << qint64(0) << 1 << 64 << 64 << "";
    QTest::newRow("same file shared") << "" << qint64(0) << 0 << 64 << 64 << "";
    QTest::newRow("file bytes") << "maxFileBytes" << qint64(10) << 1 << 0 << 0 << "bytes";
    QTest::newRow("side") << "maxSide" << qint64(63) << 1 << 0 << 0 << "64 x 64 texels";
    QTest::newRow("side, at the limit") << "maxSide" << qint64(64) << 1 << 64 << 64 << "";
    QTest::newRow("source texels") << "maxSourceTexels" << qint64(4095) << 1 << 0 << 0 << "64 x 64 texels";
    QTest::newRow("source texels, at the limit") << "maxSourceTexels" << qint64(4096) << 1 << 64 << 64 << "";
    // Larger pictures are read at a smaller level of their mipmap.
    QTest::newRow("texels: half size") << "maxTexels" << qint64(1024) << 1 << 32 << 32 << "";
    QTest::newRow("texels: quarter size") << "maxTexels" << qint64(1023) << 1 << 16 << 16 << "";
    // 64 * 64 * 12 bytes plus a third is 65536 bytes, or 64 * 64 * 16: room for one picture with
    // its mipmap to the byte. The second is refused, but a second use of the first costs nothing
    // more, as the next row expects.
    QTest::newRow("memory for one") << "maxTotalBytes" << qint64(64 * 64 * 16) << 1 << 64 << 0 << "memory used up";
    QTest::newRow("memory for one, shared") << "maxTotalBytes" << qint64(64 * 64 * 16) << 0 << 64 << 64 << "";
    QTest::newRow("memory for none") << "maxTotalBytes" << qint64(64 * 64 * 16 - 1) << 1 << 0 << 0 << "memory used up";
    QTest::newRow("one texture") << "maxTextures" << qint64(1) << 1 << 64 << 0 << "textures";
    QTest::newRow("small cache") << "cacheMegabytes" << qint64(1) << 1 << 64 << 64 << "";
}

// Loads two texture entries under the row's limit and checks which of them got a picture, at what
// size, and what was said about the others.
void PreviewTexturesTest::textureLimits()
{
    QFETCH(QString, limit);
    QFETCH(qint64, value);
    QFETCH(int, secondPicture);
    QFETCH(int, firstSide);
    QFETCH(int, secondSide);
    QFETCH(QString, warning);
    QTemporaryDir dir;
    QVERIFY(writeQuadrants(dir.filePath("a.png")));
    QVERIFY(writeQuadrants(dir.filePath("b.png")));
    // Starts from the defaults; an empty name in the limit column matches none of the branches and
    // leaves them so.
    TextureLimits limits;
    if (limit == "maxFileBytes")
        limits.maxFileBytes = uint64_t(value);
    else if (limit == "maxSide")
        limits.maxSide = int(value);
    else if (limit == "maxSourceTexels")
        limits.maxSourceTexels = uint64_t(value);
    else if (limit == "maxTexels")
        limits.maxTexels = uint64_t(value);
    else if (limit == "maxTotalBytes")
        limits.maxTotalBytes = uint64_t(value);
    else if (limit == "maxTextures")
        limits.maxTextures = size_t(value);
    else if (limit == "cacheMegabytes")
        limits.cacheMegabytes = int(value);
    std::vector<TextureFile> files{{"a.png", "first", std::make_shared<SurfaceTexture>()},
                                   {secondPicture ? "b.png" : "a.png", "second", std::make_shared<SurfaceTexture>()}};
    std::vector<std::string> warnings;
    loadTextureFiles(files, dir.filePath("scene.ma").toStdString(), limits, &warnings);
    const int sides[2] = {firstSide, secondSide};
    for (int i = 0; i < 2; ++i) {
        const SurfaceTexture &t = *files[size_t(i)].texture;
        QCOMPARE(t.hasPicture(), sides[i] > 0);
        // Without a picture there is no image to look into, and the lines below would follow a
        // null pointer.
        if (!t.hasPicture())
            continue;
        QCOMPARE(t.image->width, sides[i]);
        QCOMPARE(t.image->height, sides[i]);
        // The picture's top left texel is its upper left quadrant's.
        const QColor upperLeft = Quadrant[2];
        QCOMPARE(int(t.image->rgb[0] * 255 + 0.5), upperLeft.red());
        QCOMPARE(int(t.image->rgb[2] * 255 + 0.5), upperLeft.blue());
    }
    // The same object, not just equal texels: a file named twice is decoded and held once.
    if (!secondPicture && firstSide > 0)
        QCOMPARE(files[0].texture->image.get(), files[1].texture->image.get());
    if (warning.isEmpty()) {
        QVERIFY2(warnings.empty(), qPrintable(warningsText(warnings)));
        return;
    }
    // One warning for all pictures not read, naming each.
    QCOMPARE(warnings.size(), size_t(1));
    const QString text = QString::fromStdString(warnings.front());
    QVERIFY2(text.contains(warning), qPrintable(text));
    // A file is named in the warning exactly when it was left out, so a picture that was read must
    // not be mentioned. b.png can be named only in rows that use it.
    QCOMPARE(text.contains("a.png"), firstSide == 0);
    QCOMPARE(text.contains("b.png"), secondSide == 0 && secondPicture);
}

void PreviewTexturesTest::surfaceShaderIsFlat_data()
{
    QTest::addColumn<double>("intensity");
    QTest::addColumn<double>("turn"); // degrees the light turns about Y from shining along -Z
    QTest::newRow("light straight on") << 1.0 << 0.0;
    QTest::newRow("dim light at 60 degrees") << 0.4 << 60.0;
    QTest::newRow("light from behind") << 1.0 << 180.0;
}

// A surfaceShader's colour is what Maya draws, whatever the lights do.
void PreviewTexturesTest::surfaceShaderIsFlat()
{
    // The light turned by 180 degrees would leave a lambert black, since the cosine is then -1;
    // the surfaceShader must still give (230, 153, 77) at the middle of the picture.
    QFETCH(double, intensity);
    QFETCH(double, turn);
    const QByteArray light = "createNode transform -n \"light\";\n\tsetAttr \".r\" -type \"double3\" 0 "
        + QByteArray::number(turn) + " 0 ;\ncreateNode directionalLight -n \"lightShape\" -p \"light\";\n"
        + "\tsetAttr \".in\" " + QByteArray::number(intensity) + ";\n";
    const QByteArray scene = OrthoCamera + TexturedPlane + light
        + "createNode surfaceShader -n \"mat\";\n\tsetAttr \".oc\" -type \"float3\" 0.9 0.6 0.3 ;\n"
          "createNode shadingEngine -n \"sg\";\nconnectAttr \"mat.oc\" \"sg.ss\";\n"
          "connectAttr \"planeShape.iog\" \"sg.dsm\" -na;\n";
    QTemporaryDir dir;
    Image image;
    std::vector<std::string> warnings;
    QVERIFY(drawFile(scene, dir.filePath("scene.ma"), &image, &warnings));
    const QColor expected(int(0.9 * 255 + 0.5), int(0.6 * 255 + 0.5), int(0.3 * 255 + 0.5));
    const QColor got = colorAt(image, 100, 50);
    QVERIFY2(near(got, expected), qPrintable(describe(got, expected, 100, 50)));
}

// The diffuse, power and specular columns repeat what the attributes set, or the node's defaults
// where they set nothing: 20 for phong, 0.3 for blinn, 0.5 for the highlight's strength. The test
// computes from the columns and the renderer from the scene, so a change to one needs the other.
void PreviewTexturesTest::lambertUnderLight_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("attributes");
    QTest::addColumn<bool>("textured");
    QTest::addColumn<double>("diffuse");
    QTest::addColumn<double>("intensity");
    QTest::addColumn<double>("turn"); // degrees the light turns about Y from shining along -Z
    QTest::addColumn<double>("power"); // phong's cosine power or blinn's eccentricity
    QTest::addColumn<double>("specular");
    QTest::addColumn<bool>("smooth"); // soft edges: lit per vertex
    QTest::newRow("default diffuse")
        << QByteArray("lambert") << QByteArray() << false << 0.8 << 1.0 << 0.0 << 0.0 << 0.0 << false;
    QTest::newRow("default diffuse, light at 60 degrees")
        << QByteArray("lambert") << QByteArray() << false << 0.8 << 0.7 << 60.0 << 0.0 << 0.0 << false;
    QTest::newRow("diffuse 0.5, light at 30 degrees")
        << QByteArray("lambert") << QByteArray("\tsetAttr \".dc\" 0.5;\n")
        << false << 0.5 << 1.0 << 30.0 << 0.0 << 0.0 << false;
    QTest::newRow("textured, default diffuse")
        << QByteArray("lambert") << QByteArray() << true << 0.8 << 1.0 << 0.0 << 0.0 << 0.0 << false;
    QTest::newRow("textured, light at 60 degrees")
        << QByteArray("lambert") << QByteArray() << true << 0.8 << 0.9 << 60.0 << 0.0 << 0.0 << false;
    QTest::newRow("textured, diffuse 0.3")
        << QByteArray("lambert") << QByteArray("\tsetAttr \".dc\" 0.3;\n")
        << true << 0.3 << 1.0 << 45.0 << 0.0 << 0.0 << false;
    QTest::newRow("phong, light at 10 degrees")
        << QByteArray("phong") << QByteArray() << false << 0.8 << 1.0 << 10.0 << 20.0 << 0.5 << false;
    QTest::newRow("phong, power 5, light at 20 degrees")
        << QByteArray("phong") << QByteArray("\tsetAttr \".cp\" 5;\n\tsetAttr \".sc\" -type \"float3\" 0.4 0.4 0.4 ;\n")
        << false << 0.8 << 0.8 << 20.0 << 5.0 << 0.4 << false;
    QTest::newRow("phong, textured, light at 15 degrees")
        << QByteArray("phong") << QByteArray("\tsetAttr \".cp\" 10;\n")
        << true << 0.8 << 1.0 << 15.0 << 10.0 << 0.5 << false;
    QTest::newRow("blinn, light at 20 degrees")
        << QByteArray("blinn") << QByteArray() << false << 0.8 << 1.0 << 20.0 << 0.3 << 0.5 << false;
    QTest::newRow("blinn, eccentricity 0.6, light at 40 degrees")
        << QByteArray("blinn") << QByteArray("\tsetAttr \".ec\" 0.6;\n")
        << false << 0.8 << 0.9 << 40.0 << 0.6 << 0.5 << false;
    QTest::newRow("blinn, textured, light at 30 degrees")
        << QByteArray("blinn") << QByteArray("\tsetAttr \".eccentricity\" 0.5;\n") << true << 0.8 << 1.0 << 30.0 << 0.5
        << 0.5 << false;
    QTest::newRow("smooth phong, light at 10 degrees")
        << QByteArray("phong") << QByteArray() << false << 0.8 << 1.0 << 10.0 << 20.0 << 0.5 << true;
    QTest::newRow("smooth blinn, textured, light at 30 degrees")
        << QByteArray("blinn") << QByteArray() << true << 0.8 << 1.0 << 30.0 << 0.3 << 0.5 << true;
    QTest::newRow("smooth lambert, textured")
        << QByteArray("lambert") << QByteArray() << true << 0.8 << 0.6 << 50.0 << 0.0 << 0.0 << true;
}

// Draws the plane with one directional light and compares the quadrants with the shading formulas
// worked out here. Plane, light and view direction are the same for each pixel, so one strength of
// light and highlight holds for the whole plane and only the base colour varies.
void PreviewTexturesTest::lambertUnderLight()
{
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, attributes);
    QFETCH(bool, textured);
    QFETCH(double, diffuse);
    QFETCH(double, intensity);
    QFETCH(double, turn);
    QFETCH(double, power);
    QFETCH(double, specular);
    QFETCH(bool, smooth);
    QTemporaryDir dir;
    QVERIFY(writeQuadrants(dir.filePath("tex.png")));
    const QByteArray colour = "\tsetAttr \".c\" -type \"float3\" 0.9 0.6 0.3 ;\n";
    const QByteArray light = "createNode transform -n \"light\";\n\tsetAttr \".r\" -type \"double3\" 0 "
        + QByteArray::number(turn) + " 0 ;\ncreateNode directionalLight -n \"lightShape\" -p \"light\";\n"
        + "\tsetAttr \".in\" " + QByteArray::number(intensity) + ";\n";
    QByteArray plane = TexturedPlane;
    // The third number of each edge is its soft flag, turned from 0 to 1 four times. The plane is
    // flat, so the normals stay +Z and the expected colours are the same for both ways of
    // lighting.
    if (smooth)
        plane.replace("0 1 0 1 2 0 2 3 0 3 0 0", "0 1 1 1 2 1 2 3 1 3 0 1");
    QByteArray scene = OrthoCamera + plane + light;
    if (textured) {
        scene += texturedMaterial("tex.png", QByteArray(), colour + attributes);
        // Swaps the node's type and keeps its name, so the connections to "mat" still hold.
        scene.replace("createNode lambert -n \"mat\"", "createNode " + type + " -n \"mat\"");
    } else {
        scene += "createNode " + type + " -n \"mat\";\n" + colour + attributes
            + "createNode shadingEngine -n \"sg\";\nconnectAttr \"mat.oc\" \"sg.ss\";\n"
              "connectAttr \"planeShape.iog\" \"sg.dsm\" -na;\n";
    }
    Image image;
    std::vector<std::string> warnings;
    QVERIFY(drawFile(scene, dir.filePath("scene.ma"), &image, &warnings));
    QVERIFY2(warnings.empty(), qPrintable(warningsText(warnings)));
    // Lambert's law as the rasteriser's lighting has it: a directional
    // light of intensity I shining along t lights a surface of normal n
    // with I * max(0, n . -t). The light shines along its -Z turned about
    // Y by the angle a; the plane's normal is +Z, the eye looks along -Z.
    const double pi = std::acos(-1.0), a = turn * pi / 180;
    // Intensity 0.7 at 60 degrees gives 0.35; a light from behind gives 0, not a negative amount.
    const double lit = intensity * std::max(0.0, std::cos(a));
    // The highlight: Phong's (r . v)^power with the light mirrored about
    // the normal, r . v = cos a here; Blinn's (e^2 / ((n . h)^2 (e^2 - 1) + 1))^2
    // with the half vector h between light and eye, n . h = cos(a / 2).
    double shine = 0.0;
    if (type == "phong") {
        // At 10 degrees with power 20 this is 0.985 to the 20th, about 0.74. Times the strength of
        // 0.5 the highlight adds 0.37.
        shine = std::pow(std::cos(a), power);
    } else if (type == "blinn") {
        // At 20 degrees n . h is cos 10 = 0.985, and with an eccentricity of 0.3 e2 is 0.09: 0.09
        // / 0.117 squared gives about 0.59.
        const double nh = std::cos(a / 2), e2 = power * power;
        shine = std::pow(e2 / (nh * nh * (e2 - 1) + 1), 2);
    }
    const double highlight = intensity * specular * shine;
    const QPoint middles[4] = {QPoint(80, 70), QPoint(120, 70), QPoint(80, 30), QPoint(120, 30)};
    for (int q = 0; q < 4; ++q) {
        const double base[3] = {textured ? Quadrant[q].redF() : 0.9, textured ? Quadrant[q].greenF() : 0.6,
                                textured ? Quadrant[q].blueF() : 0.3};
        // The highlight is added after the colour and the diffuse weight, so it is white whatever
        // the texture holds. The sum may pass 1: the phong at 10 degrees has 0.71 + 0.37 in red,
        // which is cut to 255.
        const auto channel = [&](double c) {
            return int(std::clamp(c * diffuse * lit + highlight, 0.0, 1.0) * 255.0 + 0.5);
        };
        const QColor expected(channel(base[0]), channel(base[1]), channel(base[2]));
        const QColor got = colorAt(image, middles[q].x(), middles[q].y());
        QVERIFY2(near(got, expected), qPrintable(describe(got, expected, middles[q].x(), middles[q].y())));
    }
}

// Traces a ray through each sampled pixel to the leaning plane and works out the UV it hits. The
// plane's far edge is about 25 rows above the middle of the picture and its near edge about 46
// below, so a straight blend would put v = 0.5 some ten rows too low.
void PreviewTexturesTest::perspectiveCorrectUVs()
{
    // The plane leans back 60 degrees about X before a perspective camera,
    // so that its far half takes far fewer rows than its near half: UVs
    // blended straight across the screen would put the quadrants' edge
    // (v = 0.5) well away from where the plane's middle shows.
    QTemporaryDir dir;
    QVERIFY(writeQuadrants(dir.filePath("tex.png")));
    const QByteArray camera = "createNode transform -n \"cam\";\n\tsetAttr \".t\" -type \"double3\" 0 0 12 ;\n"
                              "createNode camera -n \"camShape\" -p \"cam\";\n\tsetAttr \".fl\" 35;\n";
    QByteArray plane = TexturedPlane;
    // The turn goes right behind the plane's createNode, so that it applies to the transform and
    // not to the mesh.
    plane.replace("createNode transform -n \"plane\";\n",
                  "createNode transform -n \"plane\";\n\tsetAttr \".r\" -type \"double3\" -60 0 0 ;\n");
    const QByteArray scene = camera + plane + texturedMaterial("tex.png", QByteArray(), "\tsetAttr \".dc\" 1;\n");
    Image image;
    std::vector<std::string> warnings;
    QVERIFY(drawFile(scene, dir.filePath("scene.ma"), &image, &warnings));
    QVERIFY2(warnings.empty(), qPrintable(warningsText(warnings)));
    // Pinhole model: the camera at z = 12 with a 35 mm lens on Maya's
    // default 1.41732 inch film back fitted horizontally; a pixel's ray
    // meets the plane y' = 0 of the leaning square, whose local point
    // (x, y) sits at world (x, y cos 60, -y sin 60) (rotated -60 about X).
    const double halfWidth = 1.41732 * 25.4 / 35.0 / 2, halfHeight = halfWidth * Height / Width;
    const double pi = std::acos(-1.0), c = std::cos(-pi / 3), sn = std::sin(-pi / 3);
    int checked = 0;
    for (int py = 0; py < Height; py += 2) {
        for (int px = 0; px < Width; px += 2) {
            const double dx = ((px + 0.5) / Width * 2 - 1) * halfWidth;
            const double dy = (1 - (py + 0.5) / Height * 2) * halfHeight;
            // Ray (0, 0, 12) + t (dx, dy, -1) on the plane through the
            // origin with normal (0, -sin, cos) rotated: n = (0, -sn, c).
            const double denom = -sn * dy - c;
            // A ray along the plane never meets it, and dividing by so small a number would give
            // nonsense.
            if (std::abs(denom) < 1e-9)
                continue;
            // From n . (camera + t * ray) = 0. For the ray through the middle, dy is 0 and the
            // divisor -0.5, so t = 12: the plane passes through the origin, 12 units away.
            const double t = -(c * 12) / denom;
            const double wx = t * dx, wy = t * dy, wz = 12 - t;
            const double lx = wx, ly = wy * c + wz * sn; // back to the square's own coordinates
            // The square reaches 4 each way. Staying at 3.8 keeps pixels out that are partly
            // background.
            if (std::abs(lx) > 3.8 || std::abs(ly) > 3.8)
                continue;
            const double u = (lx + 4) / 8, v = (ly + 4) / 8;
            // Near the seams of the quadrants a pixel may blend two colours.
            if (std::abs(u - 0.5) < 0.04 || std::abs(v - 0.5) < 0.04)
                continue;
            // Maya's default light shines along the view, 60 degrees off
            // the plane's normal.
            const QColor expected = scaled(Quadrant[(u >= 0.5 ? 1 : 0) + (v >= 0.5 ? 2 : 0)], 0.5);
            const QColor got = colorAt(image, px, py);
            // A tolerance of 2 instead of 1, for the rounding of the perspective arithmetic on top
            // of that of the colours.
            QVERIFY2(near(got, expected, 2), qPrintable(describe(got, expected, px, py)));
            ++checked;
        }
    }
    // Fails if the geometry above went wrong and most pixels were taken to miss the plane.
    QVERIFY2(checked > 200, qPrintable(QString::number(checked)));
}

void PreviewTexturesTest::distantTexturesDoNotAlias_data()
{
    QTest::addColumn<int>("side");   // texels of the checkerboard a side
    QTest::addColumn<int>("cell");   // texels a square of it takes
    QTest::addColumn<double>("repeat");
    // The plane is 80 pixels wide: fine checks under 1 pixel each show as
    // their mean, grey, wherever they fall; coarse ones stay sharp.
    QTest::newRow("256 one-texel checks") << 256 << 1 << 1.0;
    QTest::newRow("256 one-texel checks, repeated 4 times") << 256 << 1 << 4.0;
    QTest::newRow("1000 two-texel checks") << 1000 << 2 << 1.0;
    QTest::newRow("8 one-texel checks, magnified") << 8 << 1 << 1.0;
}

// Draws a checkerboard and judges it in one of two ways, by how many texels fall on a pixel: small
// checks must average out to grey, large ones must keep their black and white.
void PreviewTexturesTest::distantTexturesDoNotAlias()
{
    QFETCH(int, side);
    QFETCH(int, cell);
    QFETCH(double, repeat);
    QTemporaryDir dir;
    QImage board(side, side, QImage::Format_RGB32);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x)
            board.setPixel(x, y, ((x / cell + y / cell) % 2) ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    }
    QVERIFY(board.save(dir.filePath("board.png"), "PNG"));
    const QByteArray placement = "\tsetAttr \".re\" -type \"float2\" " + QByteArray::number(repeat) + ' '
        + QByteArray::number(repeat) + " ;\n";
    const QByteArray scene =
        OrthoCamera + TexturedPlane + texturedMaterial("board.png", placement, "\tsetAttr \".dc\" 1;\n");
    Image image;
    std::vector<std::string> warnings;
    QVERIFY(drawFile(scene, dir.filePath("scene.ma"), &image, &warnings));
    QVERIFY2(warnings.empty(), qPrintable(warningsText(warnings)));
    // 256 texels over the plane's 80 pixels are 3.2 a pixel, 1000 are 12.5, and 8 are 0.1. The
    // rows are well clear of the dividing line at 2.
    const double texelsPerPixel = side * repeat / 80.0;
    for (int py = 12; py < 88; ++py) {
        for (int px = 62; px < 138; ++px) {
            const QColor got = colorAt(image, px, py);
            if (texelsPerPixel >= 2) {
                // Looks at red alone, as the board has no colour. A single texel picked for the
                // pixel would be 0 or 255, far outside the 10 allowed.
                QVERIFY2(std::abs(got.red() - 128) <= 10, qPrintable(describe(got, QColor(128, 128, 128), px, py)));
                continue;
            }
            // Magnified: the middle of each check is its own colour, a
            // blend of no more than 0.08 of a neighbour each way.
            const QPointF w = worldOfPixel(px, py);
            // Position in texels. t counts from the top because the picture's rows do, while world
            // y goes up. Repeat is left out, which holds for the magnified row with its repeat of
            // 1.
            const double s = (w.x() + 4) / 8 * side, t = (1 - (w.y() + 4) / 8) * side;
            const double fs = s - std::floor(s), ft = t - std::floor(t);
            if (std::abs(fs - 0.5) > 0.08 || std::abs(ft - 0.5) > 0.08)
                continue;
            const int expected = ((int(s) / cell + int(t) / cell) % 2) ? 255 : 0;
            const QColor want(expected, expected, expected);
            // At 0.08 off the middle both ways the four texels blended are 0.8528 of the check's
            // own colour and 0.1472 of the other, a difference of 38 out of 255; 45 leaves a
            // little room.
            QVERIFY2(std::abs(got.red() - expected) <= 45, qPrintable(describe(got, want, px, py)));
        }
    }
}

// A tile's number is 1001 plus its column plus ten times its row. Whichever tile the scene names,
// or the <UDIM> token, must lead to the same set of files. An empty pattern means that no tile is
// written.
void PreviewTexturesTest::udimTiles_data()
{
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QString>("pattern"); // the tiles' file names, %1 the tile number
    QTest::newRow("1001 in the name") << QByteArray("tiles/col_1001.png") << "tiles/col_%1.png";
    QTest::newRow("UDIM token") << QByteArray("tiles/col.<UDIM>.png") << "tiles/col.%1.png";
    QTest::newRow("another number after it") << QByteArray("col_1001_2048.png") << "col_%1_2048.png";
    QTest::newRow("written as another tile") << QByteArray("col_1011.png") << "col_%1.png";
    QTest::newRow("no tile there") << QByteArray("gone_1001.png") << "";
}

void PreviewTexturesTest::udimTiles()
{
    // The plane's UVs run from 0 to 2 both ways, over tiles 1001, 1002,
    // 1011 and 1012, each a picture of one colour but 1012, which is
    // missing: there the file's default colour (0.5) shows.
    QFETCH(QByteArray, written);
    QFETCH(QString, pattern);
    QTemporaryDir dir;
    const QColor tileColor[3] = {QColor(200, 40, 40), QColor(40, 200, 40), QColor(40, 40, 200)};
    const int tileNumber[3] = {1001, 1002, 1011};
    // With an empty pattern the loop does not run, and the folder stays without pictures.
    for (int i = 0; i < 3 && !pattern.isEmpty(); ++i) {
        QImage tile(8, 8, QImage::Format_RGB32);
        tile.fill(tileColor[i]);
        const QString path = dir.filePath(pattern.arg(tileNumber[i]));
        QDir().mkpath(QFileInfo(path).absolutePath());
        QVERIFY(tile.save(path, "PNG"));
    }
    QByteArray plane = TexturedPlane;
    // Doubles the UVs, so each quadrant of the plane shows one whole tile: lower left 1001, lower
    // right 1002, upper left 1011, upper right 1012.
    plane.replace("0 0 1 0 1 1 0 1;", "0 0 2 0 2 2 0 2;");
    QByteArray material = texturedMaterial(written, QByteArray(), "\tsetAttr \".dc\" 1;\n");
    // Placed before the place2dTexture's createNode so that it still belongs to the file node, as
    // its tiling mode.
    material.replace("createNode place2dTexture", "\tsetAttr \".uvt\" 3;\ncreateNode place2dTexture");
    Image image;
    std::vector<std::string> warnings;
    QVERIFY(drawFile(OrthoCamera + plane + material, dir.filePath("scene.ma"), &image, &warnings));
    const QPoint middles[4] = {QPoint(80, 70), QPoint(120, 70), QPoint(80, 30), QPoint(120, 30)};
    for (int q = 0; q < 4; ++q) {
        // The tiles' order in tileColor is that of the quadrants, so q serves for both.
        QColor expected = q < 3 ? tileColor[q] : QColor(128, 128, 128);
        if (pattern.isEmpty())
            expected = QColor(128, 128, 128); // the lambert's own colour: 0.5 unless set
        const QColor got = colorAt(image, middles[q].x(), middles[q].y());
        QVERIFY2(near(got, expected), qPrintable(describe(got, expected, middles[q].x(), middles[q].y())));
    }
    // A single missing tile among others is no cause for a warning; a texture with no tile at all
    // gives one, naming the path as the scene wrote it.
    if (!pattern.isEmpty()) {
        QVERIFY2(warnings.empty(), qPrintable(warningsText(warnings)));
        return;
    }
    QCOMPARE(warnings.size(), size_t(1));
    QVERIFY(QString::fromStdString(warnings.front()).contains(QString::fromLatin1(written)));
}

// The weight is what the shader multiplies its base colour by, whether set in the row or left at
// the shader's default, as with the 0.8 of aiStandardSurface. Where specular is set to 0, it is so
// that no highlight is added to the textured colour.
void PreviewTexturesTest::texturesOnShaders_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("plug"); // the colour the texture plugs into
    QTest::addColumn<QByteArray>("attributes");
    QTest::addColumn<double>("weight");
    QTest::newRow("lambert, diffuse 0.6") << QByteArray("lambert") << QByteArray("c")
                                          << QByteArray("\tsetAttr \".dc\" 0.6;\n") << 0.6;
    QTest::newRow("standardSurface base colour") << QByteArray("standardSurface") << QByteArray("bc")
                                                 << QByteArray("\tsetAttr \".s\" 0;\n") << 1.0;
    QTest::newRow("standardSurface, base 0.5") << QByteArray("standardSurface") << QByteArray("baseColor")
                                               << QByteArray("\tsetAttr \".b\" 0.5;\n\tsetAttr \".s\" 0;\n") << 0.5;
    QTest::newRow("aiStandardSurface") << QByteArray("aiStandardSurface") << QByteArray("bc")
                                       << QByteArray("\tsetAttr \".specular\" 0;\n") << 0.8;
    QTest::newRow("usdPreviewSurface") << QByteArray("usdPreviewSurface") << QByteArray("dc")
                                       << QByteArray("\tsetAttr \".usw\" 1;\n") << 1.0;
    QTest::newRow("pxrUsdPreviewSurface, long name") << QByteArray("pxrUsdPreviewSurface") << QByteArray("diffuseColor")
                                                     << QByteArray("\tsetAttr \".usw\" 1;\n") << 1.0;
}

// The same drawing for each shader: the texture goes into the named plug, and every quadrant must
// show its colour times the weight. No place2dTexture is connected, so the mesh's UVs are used as
// they are.
void PreviewTexturesTest::texturesOnShaders()
{
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, plug);
    QFETCH(QByteArray, attributes);
    QFETCH(double, weight);
    QTemporaryDir dir;
    QVERIFY(writeQuadrants(dir.filePath("tex.png")));
    const QByteArray scene = OrthoCamera + TexturedPlane + "createNode " + type + " -n \"mat\";\n" + attributes
        + "createNode file -n \"tex\";\n\tsetAttr \".ftn\" -type \"string\" \"tex.png\";\n"
          "createNode shadingEngine -n \"sg\";\nconnectAttr \"mat.oc\" \"sg.ss\";\n"
          "connectAttr \"planeShape.iog\" \"sg.dsm\" -na;\nconnectAttr \"tex.outColor\" \"mat." + plug + "\";\n";
    Image image;
    std::vector<std::string> warnings;
    QVERIFY(drawFile(scene, dir.filePath("scene.ma"), &image, &warnings));
    QVERIFY2(warnings.empty(), qPrintable(warningsText(warnings)));
    const QPoint middles[4] = {QPoint(80, 70), QPoint(120, 70), QPoint(80, 30), QPoint(120, 30)};
    for (int q = 0; q < 4; ++q) {
        const QColor expected = scaled(Quadrant[q], weight);
        const QColor got = colorAt(image, middles[q].x(), middles[q].y());
        QVERIFY2(near(got, expected), qPrintable(describe(got, expected, middles[q].x(), middles[q].y())));
    }
}

void PreviewTexturesTest::binarySceneTextured_data()
{
    QTest::addColumn<bool>("wide");
    QTest::newRow("FOR4") << false;
    QTest::newRow("FOR8") << true;
}

// Yes and no are stored as the numbers 1 and 0, and node types as four-letter tags. Otherwise the
// scene has the nodes and connections of the ASCII one, less the place2dTexture, and must give the
// same picture.
void PreviewTexturesTest::binarySceneTextured()
{
    // The textured plane of the ASCII tests as a Maya binary scene: UVs in
    // the mesh blob, the file texture on a lambert of diffuse 1.
    QFETCH(bool, wide);
    QTemporaryDir dir;
    QVERIFY(writeQuadrants(dir.filePath("tex.png")));
    const MbWriter w(wide);
    const QVector<float> points{-4, -4, 0, 4, -4, 0, 4, 4, 0, -4, 4, 0};
    const QVector<int> edges{0, 1, 1, 2, 2, 3, 3, 0};
    const QVector<QVector<int>> faces{{0, 1, 2, 3}};
    const QVector<float> uvs{0, 0, 1, 0, 1, 1, 0, 1};
    const QByteArray file = w.scene(
        {w.select(":defaultResolution",
                  {w.doubles("DBLE", "w", {double(Width)}), w.doubles("DBLE", "h", {double(Height)})}),
         w.node("XFRM", "cam", {}, {w.doubles("DBL3", "t", {0, 0, 10})}),
         w.node("DCAM", "camShape", "cam", {w.doubles("DBLE", "o", {1}), w.doubles("DBLE", "ow", {20})}),
         w.node("XFRM", "plane"),
         w.node("DMSH", "planeShape", "plane", {w.mesh("o", points, edges, faces, false, {}, uvs, {0, 1, 2, 3})}),
         w.node("RLAM", "mat", {}, {w.doubles("DBLE", "dc", {1})}),
         w.node("RTFT", "tex", {}, {w.string("ftn", "tex.png")}),
         w.node("SHAD", "sg"),
         w.connections({{"mat.oc", "sg.ss"}, {"planeShape.iog", "sg.dsm"}, {"tex.oc", "mat.c"}})});
    Image image;
    std::vector<std::string> warnings;
    QVERIFY(drawFile(file, dir.filePath("scene.mb"), &image, &warnings));
    QVERIFY2(warnings.empty(), qPrintable(warningsText(warnings)));
    const QPoint middles[4] = {QPoint(80, 70), QPoint(120, 70), QPoint(80, 30), QPoint(120, 30)};
    for (int q = 0; q < 4; ++q) {
        const QColor got = colorAt(image, middles[q].x(), middles[q].y());
        QVERIFY2(near(got, Quadrant[q]), qPrintable(describe(got, Quadrant[q], middles[q].x(), middles[q].y())));
    }
}

void PreviewTexturesTest::texturesPerFace_data()
{
    QTest::addColumn<bool>("softSeam");
    QTest::addColumn<bool>("leftTextured");
    QTest::newRow("left face textured") << false << true;
    QTest::newRow("right face textured") << false << false;
    QTest::newRow("left face textured, soft seam") << true << true;
    QTest::newRow("right face textured, soft seam") << true << false;
}

// Checks that a vertex shared by a textured and a plain face serves both. Which face is textured
// is swapped between rows, as is the softness of the edge between them.
void PreviewTexturesTest::texturesPerFace()
{
    // Two quads side by side, each with the whole picture: the vertices
    // they share take u = 1 on the left and u = 0 on the right. One face's
    // group is textured, the other's a plain lambert.
    QFETCH(bool, softSeam);
    QFETCH(bool, leftTextured);
    QTemporaryDir dir;
    QVERIFY(writeQuadrants(dir.filePath("tex.png")));
    // Goes in as the flag of edge 1, from vertex 1 to vertex 2, which both faces use; the second
    // face names it as -2, that is ~1, and walks it backwards.
    const QByteArray soft = softSeam ? "1" : "0";
    const QByteArray quads =
        "createNode transform -n \"plane\";\ncreateNode mesh -n \"planeShape\" -p \"plane\";\n"
        "\tsetAttr \".uvst[0].uvsn\" -type \"string\" \"map1\";\n"
        "\tsetAttr -s 6 \".uvst[0].uvsp[0:5]\" -type \"float2\" 0 0 1 0 1 1 0 1 0 0 0 1;\n"
        "\tsetAttr -s 6 \".vt[0:5]\" -4 -4 0 0 -4 0 0 4 0 -4 4 0 4 -4 0 4 4 0;\n"
        "\tsetAttr -s 7 \".ed[0:6]\" 0 1 0 1 2 " + soft + " 2 3 0 3 0 0 1 4 0 4 5 0 5 2 0;\n"
        "\tsetAttr -s 2 \".fc[0:1]\" -type \"polyFaces\" f 4 0 1 2 3 mu 0 4 0 1 2 3 f 4 4 5 6 -2 mu 0 4 4 1 2 5;\n";
    // Face numbers for the two groups: og[0] is always the textured material's and og[1] the plain
    // one's, and the face each of them holds changes.
    const QByteArray textured = leftTextured ? "0" : "1", plain = leftTextured ? "1" : "0";
    // The material text connects the whole shape; here that is narrowed to its first group. The
    // select near the end goes back to the shape, since the group's faces are attributes of the
    // mesh and other nodes have been created since.
    const QByteArray scene = OrthoCamera + quads
        + texturedMaterial("tex.png", QByteArray(), "\tsetAttr \".dc\" 1;\n")
              .replace("connectAttr \"planeShape.iog\" \"sg.dsm\" -na;\n",
                       "connectAttr \"planeShape.iog.og[0]\" \"sg.dsm\" -na;\n")
        + "createNode lambert -n \"plain\";\n\tsetAttr \".c\" -type \"float3\" 0.2 0.4 0.6 ;\n\tsetAttr \".dc\" 1;\n"
          "createNode shadingEngine -n \"plainSG\";\nconnectAttr \"plain.oc\" \"plainSG.ss\";\n"
          "connectAttr \"planeShape.iog.og[1]\" \"plainSG.dsm\" -na;\n"
          "select -ne planeShape;\n\tsetAttr \".iog[0].og[0].gcl\" -type \"componentList\" 1 \"f[" + textured + "]\";\n"
          "\tsetAttr \".iog[0].og[1].gcl\" -type \"componentList\" 1 \"f[" + plain + "]\";\n";
    Image image;
    std::vector<std::string> warnings;
    QVERIFY(drawFile(scene, dir.filePath("scene.ma"), &image, &warnings));
    QVERIFY2(warnings.empty(), qPrintable(warningsText(warnings)));
    // Quadrant middles of either face: x = -3, -1 (left) or 1, 3 (right).
    const QColor material(51, 102, 153);
    for (int side = 0; side < 2; ++side) {
        const bool isTextured = (side == 0) == leftTextured;
        for (int q = 0; q < 4; ++q) {
            // Each face is 40 pixels wide from column 60 on, so its quadrants' middles are 10 and
            // 30 pixels in: 70 and 90 on the left face, 110 and 130 on the right.
            const int px = 60 + side * 40 + (q % 2 ? 30 : 10), py = q < 2 ? 70 : 30;
            const QColor expected = isTextured ? Quadrant[q] : material;
            const QColor got = colorAt(image, px, py);
            QVERIFY2(near(got, expected), qPrintable(describe(got, expected, px, py)));
        }
    }
}

void PreviewTexturesTest::programFindsTexturesBesideTheScene_data()
{
    // The scene as given, or a private copy elsewhere (as the plug-in
    // renders), with or without the original named in QMAYA_SCENE_PATH.
    QTest::addColumn<bool>("copied");
    QTest::addColumn<bool>("named");
    QTest::addColumn<bool>("found");
    QTest::newRow("the scene itself") << false << false << true;
    QTest::newRow("a copy, the original named") << true << true << true;
    QTest::newRow("a copy, nothing named") << true << false << false;
}

// Runs the real program on a scene with a relative texture path. A copy in another folder loses
// the texture unless QMAYA_SCENE_PATH says where the original is, and then the render must still
// succeed, with a warning.
void PreviewTexturesTest::programFindsTexturesBesideTheScene()
{
    QFETCH(bool, copied);
    QFETCH(bool, named);
    QFETCH(bool, found);
    // mayapreview takes the scene's path from its command line.
    QTemporaryDir dir, elsewhere;
    QVERIFY(writeQuadrants(dir.filePath("maps/tex.png")));
    const QByteArray scene = "//Maya ASCII 2024 scene\n" + OrthoCamera + TexturedPlane
        + texturedMaterial("maps/tex.png", QByteArray(), "\tsetAttr \".dc\" 1;\n")
        + "select -ne :defaultResolution;\n\tsetAttr \".w\" 200;\n\tsetAttr \".h\" 100;\n";
    QFile file(dir.filePath("scene.ma"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(scene);
    // Closed before the copy and the run, so that neither sees a part of the file.
    file.close();
    const QString rendered = copied ? elsewhere.filePath("MayaTemp.x") : file.fileName();
    if (copied)
        QVERIFY(QFile::copy(file.fileName(), rendered));
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Taken out first, since the variable may be set where the tests run, and would then make the
    // unnamed rows find the texture too.
    environment.remove(QStringLiteral("QMAYA_SCENE_PATH"));
    if (named)
        environment.insert(QStringLiteral("QMAYA_SCENE_PATH"), file.fileName());
    process.setProcessEnvironment(environment);
    process.start(qEnvironmentVariable("QMAYA_BIN_DIR") + QLatin1String("/mayapreview"),
                  {QStringLiteral("-rd"), elsewhere.path(), QStringLiteral("-im"), QStringLiteral("pic"), rendered});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    const QByteArray errors = process.readAllStandardError();
    // Works both ways: silence when the texture was found, and something said when it was not.
    QCOMPARE(errors.isEmpty(), found);
    const QImage picture(elsewhere.filePath("pic.1.tga"), "tga");
    QVERIFY(!picture.isNull());
    QCOMPARE(picture.size(), QSize(Width, Height));
    const QPoint middles[4] = {QPoint(80, 70), QPoint(120, 70), QPoint(80, 30), QPoint(120, 30)};
    // Colours are compared only when the texture should show; the rows without it are checked by
    // the warning below.
    for (int q = 0; found && q < 4; ++q) {
        const QColor got = picture.pixelColor(middles[q]);
        QVERIFY2(near(got, Quadrant[q]), qPrintable(describe(got, Quadrant[q], middles[q].x(), middles[q].y())));
    }
    if (!found)
        QVERIFY2(errors.contains("tex.png"), errors.constData());
}

namespace
{

// A scene of the textured plane and its lambert (diffuse 1, so that the
// material's colour shows as it is), the picture at size x size pixels.
QByteArray programScene(const QByteArray &written)
{
    // Has the header line and a defaultResolution because the program reads both from the file:
    // runProgram passes no size on the command line.
    return "//Maya ASCII 2024 scene\n" + OrthoCamera + TexturedPlane
        + texturedMaterial(written, QByteArray(), "\tsetAttr \".c\" -type \"float3\" 0.25 0.5 1 ;\n\tsetAttr \".dc\" 1;\n")
        + "select -ne :defaultResolution;\n\tsetAttr \".w\" 200;\n\tsetAttr \".h\" 100;\n";
}

// False also when fewer bytes were written than given. The file closes on return, so a program
// started afterwards sees all of it.
bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// The lambert's colour (0.25 0.5 1) as drawn with diffuse 1, head on.
const QColor MaterialColor(64, 128, 255);

// What one run left behind. If finished is false the other fields keep their defaults, an exit
// code of -1, no errors and a null picture, so callers check finished first.
struct ProgramRun {
    bool finished = false;
    int exitCode = -1;
    QByteArray errors;
    QImage picture;
};

// The scene rendered by the mayapreview program into folder's pic.1.tga.
ProgramRun runProgram(const QString &sceneFile, const QString &folder,
                      const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    ProgramRun run;
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(qEnvironmentVariable("QMAYA_BIN_DIR") + QLatin1String("/mayapreview"),
                  {QStringLiteral("-rd"), folder, QStringLiteral("-im"), QStringLiteral("pic"), sceneFile});
    // False when the program takes longer than a minute, and also when it could not be started.
    run.finished = process.waitForFinished(60000);
    if (!run.finished) {
        // Ended and waited for, so that no process outlives the QProcess object. The picture is
        // not read, as it may be half written.
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitCode();
    run.errors = process.readAllStandardError();
    // Null when the program wrote no picture; that is left for the caller to judge.
    run.picture = QImage(QDir(folder).filePath("pic.1.tga"), "tga");
    return run;
}

// Drops the empty pieces at the end, which split makes of a final line break. An empty text gives
// an empty list, so the size is the number of lines said; blank lines in between do count.
QList<QByteArray> lines(const QByteArray &text)
{
    QList<QByteArray> out = text.split('\n');
    while (!out.isEmpty() && out.back().isEmpty())
        out.removeLast();
    return out;
}

// The checksum PNG puts behind each chunk, a bit at a time. 0u - (crc & 1u) is all ones when the
// low bit is set and 0 otherwise, which stands in for a branch. For "IEND" the result is
// 0xae426082.
quint32 crc32(const QByteArray &data)
{
    quint32 crc = 0xffffffffu;
    for (const char c : data) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Most significant byte first: 60000 becomes 00 00 ea 60.
void appendBig32(QByteArray *s, quint32 v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        s->append(char((v >> shift) & 0xff));
}

// Takes a wider number but writes its low 16 bits, so the caller must keep values to 65535 or
// below.
void appendBig16(QByteArray *s, quint32 v)
{
    s->append(char((v >> 8) & 0xff));
    s->append(char(v & 0xff));
}

// Least significant byte first: 60000 becomes 60 ea 00 00.
void appendLittle32(QByteArray *s, quint32 v)
{
    for (int shift = 0; shift < 32; shift += 8)
        s->append(char((v >> shift) & 0xff));
}

void appendLittle16(QByteArray *s, quint32 v)
{
    s->append(char(v & 0xff));
    s->append(char((v >> 8) & 0xff));
}

// The length counts the data alone, while the checksum covers type and data but not the length. A
// decoder turns a chunk with a wrong checksum down before it gets to the picture's size.
void appendPngChunk(QByteArray *s, const QByteArray &type, const QByteArray &data)
{
    appendBig32(s, quint32(data.size()));
    s->append(type + data);
    appendBig32(s, crc32(type + data));
}

// Headers of pictures of width x height with (next to) no texels after
// them: each says as much about the picture as a decoder needs to plan it.
QByteArray pictureHeader(const QString &format, quint32 width, quint32 height)
{
    // The headers hold zero bytes, so each literal is given with its length; without it QByteArray
    // would stop at the first zero. An unknown format gives an empty array.
    QByteArray s;
    if (format == "png") {
        s = QByteArray("\x89PNG\r\n\x1a\n", 8);
        QByteArray ihdr;
        appendBig32(&ihdr, width);
        appendBig32(&ihdr, height);
        ihdr.append(QByteArray("\x08\x02\x00\x00\x00", 5)); // 8 bits, RGB
        appendPngChunk(&s, "IHDR", ihdr);
        // qCompress puts four bytes of its own, the unpacked size, before the zlib stream; PNG
        // wants the stream alone. It unpacks to 64 bytes, a tiny part of what the header claims.
        appendPngChunk(&s, "IDAT", qCompress(QByteArray(64, '\0')).mid(4));
        appendPngChunk(&s, "IEND", QByteArray());
    } else if (format == "jpg") {
        // The length 0x43 is 67: two bytes for itself, one for the table's number and 64 entries,
        // which follow.
        s = QByteArray("\xff\xd8\xff\xdb\x00\x43\x00", 7); // SOI, a quantisation table of ones
        s.append(QByteArray(64, '\x01'));
        s.append(QByteArray("\xff\xc0\x00\x11\x08", 5)); // SOF0 of 8 bits
        // Height before width in a JPEG frame header. Both have 16 bits.
        appendBig16(&s, height);
        appendBig16(&s, width);
        s.append(QByteArray("\x03\x01\x11\x00\x02\x11\x00\x03\x11\x00", 10));
        s.append(QByteArray("\xff\xda\x00\x0c\x03\x01\x00\x02\x11\x03\x11\x00\x3f\x00", 14)); // SOS
        s.append(QByteArray(16, '\0'));
        s.append(QByteArray("\xff\xd9", 2));
    } else if (format == "tif") {
        s = QByteArray("II*\0\x08\0\0\0", 8);
        // The values begin right after the directory: 8 bytes of header, 2 for the count, 9
        // entries of 12 and 4 for the next directory's offset make 122. The 9 has to match the
        // number of entry calls below.
        const quint32 entries = 9, dataAt = 8 + 2 + entries * 12 + 4;
        appendLittle16(&s, entries);
        // One value for each tag, held in the entry itself. In little-endian order a short written
        // as 32 bits has its two bytes in front, where a reader looks for them. Tags go in
        // ascending order, as TIFF asks.
        const auto entry = [&s](quint32 tag, quint32 type, quint32 value) {
            appendLittle16(&s, tag);
            appendLittle16(&s, type);
            appendLittle32(&s, 1);
            appendLittle32(&s, value);
        };
        const quint32 Short = 3, Long = 4;
        entry(256, Long, width);
        entry(257, Long, height);
        entry(258, Short, 8);
        entry(259, Short, 1); // uncompressed
        entry(262, Short, 1); // grey
        entry(273, Long, dataAt);
        entry(277, Short, 1);
        // The whole picture is one strip, so a single offset and a single byte count are enough.
        entry(278, Long, height);
        // Computed in 64 bits and held to what the 32-bit field can say, so that a large product
        // does not wrap round to a small one.
        entry(279, Long, quint32(std::min<quint64>(quint64(width) * height, 0xffffffffu)));
        appendLittle32(&s, 0);
        s.append(QByteArray(32, '\0'));
    } else if (format == "exr") {
        s = QByteArray("\x76\x2f\x31\x01\x02\x00\x00\x00", 8);
        // Name and type each end in a zero byte, then come the value's size and the value.
        const auto attribute = [&s](const QByteArray &name, const QByteArray &type, const QByteArray &value) {
            s.append(name + '\0' + type + '\0');
            appendLittle32(&s, quint32(value.size()));
            s.append(value);
        };
        QByteArray channels;
        // Channels are listed in alphabetical order, as the format wants; the zero byte after the
        // loop ends the list.
        for (const char *name : {"B", "G", "R"}) {
            channels.append(QByteArray(name) + '\0');
            appendLittle32(&channels, 1); // half
            appendLittle32(&channels, 0); // linear and reserved
            appendLittle32(&channels, 1);
            appendLittle32(&channels, 1);
        }
        channels.append('\0');
        QByteArray window;
        appendLittle32(&window, 0);
        appendLittle32(&window, 0);
        // Windows include their last pixel: a width of 4096 ends at 4095.
        appendLittle32(&window, width - 1);
        appendLittle32(&window, height - 1);
        QByteArray one, zeros(8, '\0');
        appendLittle32(&one, 0x3f800000); // 1.0f
        attribute("channels", "chlist", channels);
        // DWAB packs 256 rows in a chunk: the table of chunks that follows
        // the header, which the file must hold, stays small.
        const quint32 RowsInChunk = 256;
        attribute("compression", "compression", QByteArray(1, '\x09'));
        attribute("dataWindow", "box2i", window);
        attribute("displayWindow", "box2i", window);
        attribute("lineOrder", "lineOrder", QByteArray(1, '\0'));
        attribute("pixelAspectRatio", "float", one);
        attribute("screenWindowCenter", "v2f", zeros);
        attribute("screenWindowWidth", "float", one);
        // An empty name ends the list of attributes.
        s.append('\0');
        // Eight bytes of offset for each chunk, rounded up: 60000 rows make 235 chunks and 1880
        // bytes. This is what keeps the file below the 4096 bytes hugePictureHeaders demands.
        s.append(QByteArray(int((height + RowsInChunk - 1) / RowsInChunk) * 8, '\0'));
        s.append(QByteArray(16, '\0'));
    } else if (format == "tga") {
        s = QByteArray("\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00", 12); // true colour
        appendLittle16(&s, width);
        appendLittle16(&s, height);
        s.append(QByteArray("\x18\x20", 2)); // 24 bits, top row first
        s.append(QByteArray(32, '\x7f'));
    } else if (format == "psd") {
        // Version 2 (PSB): version 1 stops at 30000 texels a side.
        s = QByteArray("8BPS\x00\x02\x00\x00\x00\x00\x00\x00\x00\x03", 14);
        // Height before width here too, but with 32 bits each.
        appendBig32(&s, height);
        appendBig32(&s, width);
        s.append(QByteArray("\x00\x08\x00\x03", 4)); // 8 bits, RGB
        // In version 2 the length of the layer section has 8 bytes instead of 4, so the two
        // lengths before it and this one make 16 zero bytes.
        s.append(QByteArray(4 + 4 + 8, '\0'));       // no colour mode data, resources, layers
        s.append(QByteArray("\x00\x00", 2));         // raw texels
        s.append(QByteArray(32, '\0'));
    }
    return s;
}

} // namespace

void PreviewTexturesTest::expandsVariables_data()
{
    // "@" in a value stands for the test's folder, the scene's.
    QTest::addColumn<QByteArray>("written");   // as in the .ma text
    QTest::addColumn<QStringList>("variables"); // NAME=VALUE
    QTest::addColumn<QString>("texture");       // where the picture is
    QTest::addColumn<QString>("warning");       // "" when the texture shows
    // A full path once "@" is replaced; the other rows use values relative to the scene.
    const QStringList root{"QMAYA_TEX_ROOT=@/maps"};
    QTest::newRow("$NAME") << QByteArray("$QMAYA_TEX_ROOT/tex.png") << root << "maps/tex.png" << "";
    QTest::newRow("${NAME}") << QByteArray("${QMAYA_TEX_ROOT}/tex.png") << root << "maps/tex.png" << "";
    QTest::newRow("${NAME} inside a file name")
        << QByteArray("maps/t${QMAYA_TEX_PART}.png") << QStringList{"QMAYA_TEX_PART=ex"} << "maps/tex.png" << "";
    QTest::newRow("two variables") << QByteArray("$QMAYA_TEX_DIR/tex_$QMAYA_TEX_SET.png")
                                   << QStringList{"QMAYA_TEX_DIR=maps", "QMAYA_TEX_SET=a"} << "maps/tex_a.png" << "";
    QTest::newRow("relative value, from the scene's folder")
        << QByteArray("$QMAYA_TEX_DIR/tex.png") << QStringList{"QMAYA_TEX_DIR=maps"} << "maps/tex.png" << "";
    QTest::newRow("%NAME% on a path written on Windows")
        << QByteArray("%QMAYA_TEX_ROOT%\\\\tex.png") << root << "maps/tex.png" << "";
    // The value holds one backslash, which must separate folders just like those written in the
    // path.
    QTest::newRow("%NAME% whose value has backslashes")
        << QByteArray("%QMAYA_TEX_DIR%\\\\tex.png") << QStringList{"QMAYA_TEX_DIR=maps\\sub"} << "maps/sub/tex.png"
        << "";
    QTest::newRow("% on a Unix path is the file's own")
        << QByteArray("maps/50%QMAYA_TEX_DIR%.png") << QStringList{"QMAYA_TEX_DIR=x"} << "maps/50%QMAYA_TEX_DIR%.png"
        << "";
    QTest::newRow("$ without a name is the file's own")
        << QByteArray("maps/cost$.png") << QStringList() << "maps/cost$.png" << "";
    QTest::newRow("${ without its brace is the file's own")
        << QByteArray("maps/a${b.png") << QStringList() << "maps/a${b.png" << "";
    QTest::newRow("empty value") << QByteArray("maps/${QMAYA_TEX_NONE}tex.png") << QStringList{"QMAYA_TEX_NONE="}
                                 << "maps/tex.png" << "";
    // Expanded first: a foreign folder in the value still finds the file
    // by its name beside the scene, as a foreign path written out does.
    QTest::newRow("foreign value, found by name")
        << QByteArray("$QMAYA_TEX_ROOT/tex.png") << QStringList{"QMAYA_TEX_ROOT=/nowhere/at/all"} << "tex.png" << "";
    // Not set: missing, even where a file of that name lies beside the scene.
    QTest::newRow("not set") << QByteArray("$QMAYA_TEX_UNSET/tex.png") << QStringList() << "tex.png"
                             << "QMAYA_TEX_UNSET is not set";
    QTest::newRow("not set, braces") << QByteArray("${QMAYA_TEX_UNSET}/tex.png") << QStringList() << "tex.png"
                                     << "QMAYA_TEX_UNSET is not set";
    QTest::newRow("not set, Windows") << QByteArray("%QMAYA_TEX_UNSET%\\\\tex.png") << QStringList() << "tex.png"
                                      << "QMAYA_TEX_UNSET is not set";
    // One unknown variable makes the whole texture missing, even though the first one expands.
    QTest::newRow("second of two not set")
        << QByteArray("$QMAYA_TEX_DIR/$QMAYA_TEX_UNSET.png") << QStringList{"QMAYA_TEX_DIR=maps"} << "maps/tex.png"
        << "QMAYA_TEX_UNSET is not set";
}

// The scene is drawn in this process, so the variables are set in the test's own environment and
// have to be taken out again before the next row.
void PreviewTexturesTest::expandsVariables()
{
    QFETCH(QByteArray, written);
    QFETCH(QStringList, variables);
    QFETCH(QString, texture);
    QFETCH(QString, warning);
    QTemporaryDir dir;
    QVERIFY(writeQuadrants(dir.filePath(texture)));
    // The rows for a variable that is not set mean nothing if it happens to be set where the tests
    // run.
    QVERIFY(!qEnvironmentVariableIsSet("QMAYA_TEX_UNSET"));
    QStringList names;
    for (const QString &v : variables) {
        const int eq = v.indexOf('=');
        names << v.left(eq);
        // Cut at the first "=", so a value may contain more of them. "@" is replaced after the cut
        // and touches the value alone.
        qputenv(qPrintable(v.left(eq)), v.mid(eq + 1).replace('@', dir.path()).toLocal8Bit());
    }
    const QByteArray scene = OrthoCamera + TexturedPlane + texturedMaterial(written, QByteArray());
    Image image;
    std::vector<std::string> warnings;
    const bool drawn = drawFile(scene, dir.filePath("scene.ma"), &image, &warnings);
    // Done before the result is checked: a failed QVERIFY returns at once and would leave the
    // variables set for later rows.
    for (const QString &name : names)
        qunsetenv(qPrintable(name));
    QVERIFY(drawn);
    const QPoint middles[4] = {QPoint(80, 70), QPoint(120, 70), QPoint(80, 30), QPoint(120, 30)};
    const QColor material = QColor(int(0.25 * 0.8 * 255 + 0.5), int(0.5 * 0.8 * 255 + 0.5), int(0.8 * 255 + 0.5));
    for (int q = 0; q < 4; ++q) {
        const QColor want = warning.isEmpty() ? scaled(Quadrant[q], 0.8) : material;
        const QColor got = colorAt(image, middles[q].x(), middles[q].y());
        QVERIFY2(near(got, want), qPrintable(describe(got, want, middles[q].x(), middles[q].y())));
    }
    if (warning.isEmpty()) {
        QVERIFY2(warnings.empty(), qPrintable(warningsText(warnings)));
        return;
    }
    QCOMPARE(warnings.size(), size_t(1));
    const QString text = QString::fromStdString(warnings.front());
    // The scene's text has backslashes doubled, the warning shows the path as Maya reads it, with
    // single ones. Variables stay as written: the warning names $QMAYA_TEX_UNSET/tex.png, not an
    // expanded path.
    QVERIFY2(text.contains(warning) && text.contains(QString::fromLatin1(written).replace("\\\\", "\\")),
             qPrintable(text));
}

void PreviewTexturesTest::oneWarningForMissingTextures_data()
{
    QTest::addColumn<int>("missing");
    // Counts on both sides of MaxNamedUnread, the number of files a warning names, taken from the
    // renderer's own constant so that the rows follow when it changes.
    const int n = int(MaxNamedUnread);
    for (const int count : {1, 2, n - 1, n, n + 1, n + 2, 3 * n})
        QTest::addRow("%d missing", count) << count;
}

// Runs the program on a scene with many missing pictures and checks the one line it prints: which
// files it names, how many more it counts, and singular or plural.
void PreviewTexturesTest::oneWarningForMissingTextures()
{
    // Planes side by side, each with a lambert of its own whose file
    // texture is missing, but for one plane that keeps its picture.
    QFETCH(int, missing);
    QTemporaryDir dir;
    QVERIFY(writeQuadrants(dir.filePath("there.png")));
    QByteArray scene = "//Maya ASCII 2024 scene\n" + OrthoCamera;
    // Runs one past the number missing: the last plane gets there.png, which exists. The nodes
    // carry the plane's number in their names so that none share a material.
    for (int k = 0; k <= missing; ++k) {
        const QByteArray i = QByteArray::number(k);
        const QByteArray picture = k == missing ? "there.png" : "gone" + i + ".png";
        scene += "createNode transform -n \"p" + i + "\";\ncreateNode mesh -n \"p" + i + "Shape\" -p \"p" + i + "\";\n"
            + "\tsetAttr \".uvst[0].uvsn\" -type \"string\" \"map1\";\n"
              "\tsetAttr -s 4 \".uvst[0].uvsp[0:3]\" -type \"float2\" 0 0 1 0 1 1 0 1;\n"
              "\tsetAttr -s 4 \".vt[0:3]\" -4 -4 0 4 -4 0 4 4 0 -4 4 0;\n"
              "\tsetAttr -s 4 \".ed[0:3]\" 0 1 0 1 2 0 2 3 0 3 0 0;\n"
              "\tsetAttr -s 1 \".fc[0]\" -type \"polyFaces\" f 4 0 1 2 3 mu 0 4 0 1 2 3;\n"
              "createNode lambert -n \"m" + i + "\";\n\tsetAttr \".dc\" 1;\n"
            + "createNode file -n \"t" + i + "\";\n\tsetAttr \".ftn\" -type \"string\" \"" + picture + "\";\n"
            + "createNode shadingEngine -n \"sg" + i + "\";\nconnectAttr \"m" + i + ".oc\" \"sg" + i + ".ss\";\n"
            + "connectAttr \"p" + i + "Shape.iog\" \"sg" + i + ".dsm\" -na;\nconnectAttr \"t" + i + ".oc\" \"m" + i
            + ".c\";\n";
    }
    scene += "select -ne :defaultResolution;\n\tsetAttr \".w\" 200;\n\tsetAttr \".h\" 100;\n";
    QVERIFY(writeFile(dir.filePath("scene.ma"), scene));
    const ProgramRun run = runProgram(dir.filePath("scene.ma"), dir.path());
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 0);
    QVERIFY(!run.picture.isNull());
    // One line, naming the first few of the files missing, counting the rest.
    const QList<QByteArray> said = lines(run.errors);
    QCOMPARE(said.size(), 1);
    const QByteArray &line = said.front();
    // With 3 * n files missing, n are named and 2 * n only counted.
    const int named = std::min(missing, int(MaxNamedUnread));
    for (int k = 0; k < missing; ++k) {
        const QByteArray name = "\"gone" + QByteArray::number(k) + ".png\"";
        // Checked in both directions: the first files in the scene's order must be named, and the
        // later ones must not be.
        QVERIFY2(line.contains(name) == (k < named), line.constData());
    }
    QVERIFY2(!line.contains("there.png"), line.constData());
    const QByteArray more = " and " + QByteArray::number(missing - named) + " more";
    // With nothing left over the words would be " and 0 more", and they must then be absent.
    QVERIFY2(line.contains(more) == (missing > named), line.constData());
    QVERIFY2(line.contains(missing == 1 ? "texture " : QByteArray::number(missing) + " textures "), line.constData());
}

void PreviewTexturesTest::refusesFilesThatAreNoPictures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a pipe") << "fifo" << "a pipe";
    QTest::newRow("a device") << "device" << "a device";
    QTest::newRow("a link to a device") << "link to device" << "a device";
    QTest::newRow("a link to a pipe") << "link to fifo" << "a pipe";
    QTest::newRow("a folder") << "folder" << "a folder";
    QTest::newRow("a link to a folder") << "link to folder" << "a folder";
    QTest::newRow("a file growing while read") << "growing" << "changed while it was read";
}

// Puts something other than a plain picture file where the texture should be and runs the program.
// Opening a pipe that nobody writes to normally blocks, and /dev/zero never ends, so a program
// that simply read them would run into runProgram's time limit and leave finished false.
void PreviewTexturesTest::refusesFilesThatAreNoPictures()
{
    // Each refused in one line by the program, which finishes and draws
    // the plane in its material's colour; none is waited on.
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString picture = dir.filePath("tex.png");
    const QString fifo = dir.filePath("pipe");
    QByteArray written = "tex.png";
    // The pipe is the texture itself, or lies beside it as "pipe" with tex.png linking to it.
    if (kind == "fifo" || kind == "link to fifo")
        QCOMPARE(mkfifo(QFile::encodeName(kind == "fifo" ? picture : fifo).constData(), 0600), 0);
    // Here the scene names the device by its full path, so no file is made; the link row reaches
    // the same device through tex.png.
    if (kind == "device")
        written = "/dev/zero";
    if (kind == "link to device")
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), picture));
    if (kind == "link to fifo")
        QVERIFY(QFile::link(fifo, picture));
    if (kind == "folder")
        QVERIFY(QDir().mkpath(picture));
    if (kind == "link to folder") {
        QVERIFY(QDir().mkpath(dir.filePath("maps")));
        QVERIFY(QFile::link(dir.filePath("maps"), picture));
    }
    // Shared with the writing thread, which reads it in its loop, and therefore atomic.
    std::atomic<bool> done{false};
    std::thread writer;
    // Begins as a whole, valid picture, so its growth is the only reason to refuse it.
    if (kind == "growing") {
        QVERIFY(writeQuadrants(picture));
        // Bytes after the picture's end, a few thousand a second, until
        // the program is done.
        writer = std::thread([&picture, &done] {
            QFile file(picture);
            if (!file.open(QIODevice::Append))
                return;
            while (!done) {
                file.write("x", 1);
                // Without this the bytes would gather in QFile's buffer and the file on disk would
                // keep its size.
                file.flush();
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    }
    QVERIFY(writeFile(dir.filePath("scene.ma"), programScene(written)));
    const ProgramRun run = runProgram(dir.filePath("scene.ma"), dir.path());
    // The thread uses picture and done by reference, so it has to end while both still exist. It
    // is stopped before the run is judged because a failed check returns at once, and destroying a
    // thread that was not joined ends the whole test program.
    done = true;
    if (writer.joinable())
        writer.join();
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 0);
    const QList<QByteArray> said = lines(run.errors);
    // One line in all, so the reason is neither repeated nor followed by a message from the
    // picture library.
    QCOMPARE(said.size(), 1);
    QVERIFY2(said.front().contains(reason.toLatin1()) && said.front().contains("\"" + written + "\""),
             said.front().constData());
    QVERIFY(!run.picture.isNull());
    const QColor got = run.picture.pixelColor(100, 50);
    QVERIFY2(near(got, MaterialColor), qPrintable(describe(got, MaterialColor, 100, 50)));
}

// Sizes come from the default TextureLimits, so the rows move with them: one over and exactly at
// the limit, for the side and for the number of texels. 60000 x 60000 is 3.6 billion texels in a
// file of a few thousand bytes at most.
void PreviewTexturesTest::hugePictureHeaders_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<quint32>("width");
    QTest::addColumn<quint32>("height");
    QTest::addColumn<bool>("refused"); // for its size, before any texel is decoded
    const TextureLimits limits;
    const quint32 side = quint32(limits.maxSide);
    // With 4096 texels in a row, this many rows reach the limit on texels, and one row more passes
    // it.
    const quint32 rows = quint32(limits.maxSourceTexels / 4096);
    for (const char *format : {"png", "jpg", "tif", "exr", "tga", "psd"}) {
        QTest::addRow("%s, 60000 x 60000", format) << format << 60000u << 60000u << true;
        QTest::addRow("%s, a side one over", format) << format << side + 1 << 1u << true;
        QTest::addRow("%s, a side at the limit", format) << format << side << 1u << false;
        QTest::addRow("%s, a row over the texels", format) << format << 4096u << rows + 1 << true;
        QTest::addRow("%s, texels at the limit", format) << format << 4096u << rows << false;
    }
}

void PreviewTexturesTest::hugePictureHeaders()
{
    // A file of a hundred bytes or so may claim a picture of gigabytes: it
    // costs a warning, and no more memory than the limits allow. A small
    // picture read first brings in everything reading takes, so that the
    // peak after it is what the claim itself cost.
    QFETCH(QString, format);
    QFETCH(quint32, width);
    QFETCH(quint32, height);
    QFETCH(bool, refused);
    QTemporaryDir dir;
    QVERIFY(writeQuadrants(dir.filePath("small.png")));
    const QString name = "huge." + format;
    const QByteArray header = pictureHeader(format, width, height);
    QVERIFY(header.size() < 4096);
    QVERIFY(writeFile(dir.filePath(name), header));
    QVERIFY(writeFile(dir.filePath("first.ma"), programScene("small.png")));
    QVERIFY(writeFile(dir.filePath("scene.ma"), programScene(name.toLatin1())));
    QProcess process;
    // texturepeak draws both scenes in one process, in the order given, and prints for each a
    // "peak" line in kB and "render ok", along with any warnings. The small scene has to come
    // first, since a peak never falls again.
    process.start(qEnvironmentVariable("QMAYA_BIN_DIR") + QLatin1String("/texturepeak"),
                  {dir.filePath("first.ma"), dir.filePath("scene.ma")});
    QVERIFY(process.waitForFinished(120000));
    QCOMPARE(process.exitCode(), 0);
    const QList<QByteArray> said = lines(process.readAllStandardOutput());
    QList<qint64> peaks;
    QList<QByteArray> warnings;
    int rendered = 0;
    // Sorts the output by its first word. Other lines count only if they are exactly "render ok".
    for (const QByteArray &line : said) {
        if (line.startsWith("peak "))
            peaks << line.mid(5).toLongLong();
        else if (line.startsWith("warning "))
            warnings << line.mid(8);
        else
            rendered += line == "render ok";
    }
    // Both scenes must have been drawn: a header that cannot be decoded costs the texture, not the
    // picture.
    QCOMPARE(rendered, 2);
    QCOMPARE(peaks.size(), 2);
    QVERIFY(peaks[0] > 0);
    const TextureLimits limits;
    // Decoded within the limits: at most the cache's tiles and the largest
    // picture read, four float channels a texel; refused: next to nothing.
    const qint64 slackKilobytes = 16 * 1024;
    // The sum is in kB: megabytes times 1024, and texels times 16 bytes divided by 1024. A refused
    // picture gets the 16 MB of slack alone, which decoding any of the refused sizes up to the
    // texel limit would far exceed.
    const qint64 allowed = slackKilobytes
        + (refused ? 0
                   : qint64(limits.cacheMegabytes) * 1024 + qint64(limits.maxSourceTexels * 4 * sizeof(float) / 1024));
    // The peak only rises, so the difference is what the second scene needed beyond the first, and
    // 0 if it needed no more.
    const qint64 cost = peaks[1] - peaks[0];
    qInfo("%lld kB more at the peak; %s", cost, warnings.isEmpty() ? "no warning" : warnings.front().constData());
#ifndef QMAYA_ASAN
    QVERIFY2(cost <= allowed, qPrintable(QStringLiteral("%1 kB more at the peak, %2 kB allowed").arg(cost).arg(allowed)));
#else
    // Freed memory stays in quarantine: the peak says nothing here.
    Q_UNUSED(allowed);
#endif
    // For sizes within the limits the header is let through to the decoder, which finds hardly any
    // texels. Whether that ends in a warning is left open here; only the memory is bounded.
    if (!refused)
        return;
    QCOMPARE(warnings.size(), 1);
    // The warning gives the size the header claims, such as "60000 x 60000 texels", which shows
    // that it was refused for its size and not as a damaged file.
    const QByteArray size = QByteArray::number(width) + " x " + QByteArray::number(height) + " texels";
    QVERIFY2(warnings.front().contains(size) && warnings.front().contains(name.toLatin1()),
             warnings.front().constData());
}

// Runs without a window system: the tests use QImage and files, which need no GUI application
// object.
QTEST_GUILESS_MAIN(PreviewTexturesTest)
#include "tst_previewtextures.moc"
