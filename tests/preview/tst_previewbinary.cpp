// Maya binary scenes in the preview renderer: read into the same scene model
// as Maya ASCII and drawn alike, through the built mayapreview and through
// the plug-in; damaged files refused with a reason.

#include "mayapreview/ascii/mayaasciiparser.h"
#include "mayapreview/binary/mayabinaryreader.h"
#include "preview/mbwriter.h"
#include "common/readfixture.h"
#include "common/testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

using namespace MayaPreview;

namespace
{

// Tests run the built program found through QMAYA_BIN_DIR; initTestCase checks that it is there
// before any other test starts it.
QString program()
{
    return qEnvironmentVariable("QMAYA_BIN_DIR") + QLatin1String("/mayapreview");
}

struct Run {
    int exitCode = -1; // -1: crashed or never ran
    QString standardError;
    // Stays null when the program wrote no picture, which the tests on damaged files rely on.
    QImage picture;
};

// One run of mayapreview on a scene file, with the picture it wrote.
Run render(const QString &scene, const QString &outDir, const QStringList &extra = {})
{
    QProcess process;
    process.start(program(), QStringList{QStringLiteral("-rd"), outDir, QStringLiteral("-im"), QStringLiteral("pic")}
                                 + extra + QStringList{scene});
    Run r;
    // A run that does not start or takes longer than a minute is killed and reported with the
    // initial exitCode of -1 and no picture, so a hang fails one row instead of blocking the whole
    // test.
    if (!process.waitForStarted() || !process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return r;
    }
    // After a crash exitCode() has no meaning, so crashes map to -1, which differs from both
    // statuses the tests expect, 0 and 1.
    r.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    r.standardError = QString::fromLocal8Bit(process.readAllStandardError());
    const QString picture = outDir + QLatin1String("/pic.1.tga");
    if (QFileInfo::exists(picture)) {
        // TGA has no signature at its start, so the format is named outright. ARGB32 gives each
        // picture the layout that coveredShare reads directly and makes pictures from two runs
        // comparable.
        r.picture = QImageReader(picture, "tga").read().convertToFormat(QImage::Format_ARGB32);
        // Runs in one test share the directory and the name pic. If the file stayed, a later run
        // that wrote nothing would appear to have produced this picture.
        QFile::remove(picture);
    }
    return r;
}

// Expects 32-bit pixels, as render() delivers them, since it reads scan lines as QRgb. A pixel
// with any alpha above 0 counts as covered. A null image gives 0 and never reaches the division.
double coveredShare(const QImage &image)
{
    qint64 n = 0;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            n += qAlpha(line[x]) > 0;
    }
    return image.isNull() ? 0.0 : double(n) / (double(image.width()) * image.height());
}

// Separate covered regions of at least 0.1 % of the frame: the objects a
// viewer tells apart.
int objectCount(const QImage &image)
{
    // Fills each region from its first unseen covered pixel with an explicit stack, so large
    // regions cannot exhaust the call stack. Pixels touch along their sides only; two regions that
    // meet at a corner count as two.
    const int w = image.width(), h = image.height();
    QVector<char> seen(w * h, 0);
    int objects = 0;
    QVector<int> stack;
    for (int start = 0; start < w * h; ++start) {
        if (seen[start] || qAlpha(image.pixel(start % w, start / w)) == 0)
            continue;
        int size = 0;
        stack = {start};
        // Pixels are marked when they are pushed, not when they are taken off, so none is stacked
        // or counted twice.
        seen[start] = 1;
        while (!stack.isEmpty()) {
            const int p = stack.takeLast();
            ++size;
            const int x = p % w, y = p / w;
            // Neighbours beyond the border become -1. Without the x tests, p - 1 at the left edge
            // would be the last pixel of the row above, and regions would join across the picture.
            const int next[4] = {x > 0 ? p - 1 : -1, x + 1 < w ? p + 1 : -1, y > 0 ? p - w : -1, y + 1 < h ? p + w : -1};
            for (int q : next) {
                if (q >= 0 && !seen[q] && qAlpha(image.pixel(q % w, q / w)) > 0) {
                    seen[q] = 1;
                    stack << q;
                }
            }
        }
        // Compares in whole numbers: in a 160 x 120 picture a region needs 20 of the 19200 pixels.
        // The product has to fit an int, which a region filling 1920 x 1080 still does, at about
        // 2.07 thousand million.
        if (size * 1000 >= w * h)
            ++objects;
    }
    return objects;
}

// The mean colour of the covered pixels.
QColor meanColour(const QImage &image)
{
    // Background pixels are left out, so the result depends on the object's shading and not on how
    // much of the frame it fills. With nothing covered the colour is invalid.
    double r = 0, g = 0, b = 0;
    qint64 n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qAlpha(p) == 0)
                continue;
            r += qRed(p);
            g += qGreen(p);
            b += qBlue(p);
            ++n;
        }
    }
    return n ? QColor(int(r / n), int(g / n), int(b / n)) : QColor();
}

// ---- Scenes written both ways -------------------------------------------

const double Pi = 3.14159265358979323846;
// The ASCII scenes give angles in degrees and the binary ones hold radians, so each rotation is
// written as a plain number on one side and through this function on the other.
double rad(double degrees) { return degrees * Pi / 180.0; }

// One cube feeds both writers, so the two files cannot drift apart. Edges are pairs of vertex
// indices. A face lists edges: e means edge e as stored, and a negative value means edge -e - 1
// walked backwards. The first face, 0 5 -2 -5, goes 0 to 1, 1 to 3, then edge 1 back from 3 to 2
// and edge 4 back from 2 to 0.
struct CubeData {
    QVector<float> points{-.5f, -.5f, .5f, .5f, -.5f, .5f, -.5f, .5f, .5f, .5f, .5f, .5f,
                          -.5f, .5f, -.5f, .5f, .5f, -.5f, -.5f, -.5f, -.5f, .5f, -.5f, -.5f};
    QVector<int> edges{0, 1, 2, 3, 4, 5, 6, 7, 0, 2, 1, 3, 2, 4, 3, 5, 4, 6, 5, 7, 6, 0, 7, 1};
    QVector<QVector<int>> faces{{0, 5, -2, -5}, {1, 7, -3, -7}, {2, 9, -4, -9},
                                {3, 11, -1, -11}, {-12, -10, -8, -6}, {10, 4, 6, 8}};
};

// Nine significant digits are enough to get the same float back from text, which the exact
// comparison of mesh points in sameModel depends on.
QByteArray numbers(const QVector<float> &values)
{
    QByteArray out;
    for (float v : values)
        out += ' ' + QByteArray::number(double(v), 'g', 9);
    return out;
}

// The cube as Maya ASCII writes an inline mesh: .vt, .ed (with the hard
// flag) and .fc polyFaces.
QByteArray asciiCube(const QByteArray &shape, const QByteArray &parent, bool softEdges = false)
{
    // The counts in the setAttr lines, 8 points, 12 edges, 6 faces and 24 corners, are written out
    // and must change with CubeData. The mesh is still the current node at the end, so callers can
    // append further relative setAttr lines to it.
    const CubeData cube;
    QByteArray ma = "createNode mesh -n \"" + shape + "\" -p \"" + parent + "\";\n";
    ma += "\tsetAttr -s 8 \".vt[0:7]\"" + numbers(cube.points) + ";\n";
    ma += "\tsetAttr -s 12 \".ed[0:11]\"";
    // The third number of an edge is 1 for soft and 0 for hard.
    for (int i = 0; i < cube.edges.size(); i += 2)
        ma += ' ' + QByteArray::number(cube.edges[i]) + ' ' + QByteArray::number(cube.edges[i + 1])
            + (softEdges ? " 1" : " 0");
    ma += ";\n\tsetAttr -s 6 -ch 24 \".fc[0:5]\" -type \"polyFaces\"";
    for (const QVector<int> &f : cube.faces) {
        ma += " f 4";
        for (int e : f)
            ma += ' ' + QByteArray::number(e);
    }
    return ma + ";\n";
}

QByteArray binaryCube(const MbWriter &w, const QByteArray &shape, const QByteArray &parent,
                      const QByteArray &plug = "o", const QList<QByteArray> &extra = {})
{
    // The plug says which mesh attribute holds the blob: o by default, or ci in the cached mesh
    // scene. Extra chunks land inside the same node, as the counterpart of lines appended after
    // asciiCube.
    const CubeData cube;
    return w.node("DMSH", shape, parent, QList<QByteArray>{w.mesh(plug, cube.points, cube.edges, cube.faces)} + extra);
}

// animatedTranslate replaces the text "-t film" in this header with its own time unit, so that
// piece has to keep its spelling.
const QByteArray AsciiHeader = "//Maya ASCII 2018 scene\nrequires maya \"2018\";\n"
                               "currentUnit -l centimeter -a degree -t film;\n";

QByteArray asciiResolution(int w, int h)
{
    // The select makes defaultResolution the current node, so the scenes put this after their own
    // nodes and after any relative setAttr meant for those.
    return "select -ne :defaultResolution;\n\tsetAttr \".w\" " + QByteArray::number(w) + ";\n\tsetAttr \".h\" "
        + QByteArray::number(h) + ";\n";
}

QByteArray binaryResolution(const MbWriter &w, int width, int height)
{
    return w.select(":defaultResolution", {w.doubles("DBLE", "w", {double(width)}), w.doubles("DBLE", "h", {double(height)})});
}

QByteArray asciiCamera(const QByteArray &extra = QByteArray())
{
    // The camera shape is the node created last, so the lines in extra set its attributes;
    // binaryCamera takes the same additions as chunks.
    return "createNode transform -n \"cam\";\n\tsetAttr \".t\" -type \"double3\" 0 0 30 ;\n"
           "createNode camera -n \"camShape\" -p \"cam\";\n\tsetAttr \".fl\" 35;\n" + extra;
}

QByteArray binaryCamera(const MbWriter &w, const QList<QByteArray> &extra = {})
{
    return w.node("XFRM", "cam", {}, {w.doubles("DBL3", "t", {0, 0, 30})})
        + w.node("DCAM", "camShape", "cam", QList<QByteArray>{w.doubles("DBLE", "fl", {35})} + extra);
}

// The same scene in both formats. Nodes and connections have to be written in the same order on
// both sides, because sameModel compares them by index.
struct ScenePair {
    QByteArray ascii;
    QByteArray binary;
};

// A chain of three transforms, the last one found by a DAG path, with
// chunks and a group of no known kind along the way.
ScenePair transformChain(bool wide)
{
    const MbWriter w(wide);
    ScenePair s;
    s.ascii = AsciiHeader + asciiCamera()
        + "createNode transform -n \"a\";\n\tsetAttr \".t\" -type \"double3\" -2 0 0 ;\n"
          "\tsetAttr \".r\" -type \"double3\" 0 0 30 ;\n"
          "createNode transform -n \"b\" -p \"a\";\n\tsetAttr \".t\" -type \"double3\" 4 0 0 ;\n"
          "\tsetAttr \".s\" -type \"double3\" 2 1 1 ;\n"
          "createNode transform -n \"c\" -p \"|a|b\";\n\tsetAttr \".t\" -type \"double3\" 0 3 0 ;\n"
          "\tsetAttr \".r\" -type \"double3\" 45 0 0 ;\n\tsetAttr \".ro\" 2;\n"
          "\tsetAttr \".s\" -type \"double3\" 3 3 3 ;\n"
        + asciiCube("cShape", "c") + asciiResolution(160, 120);
    // The ZZZZ leaf inside a node and the XTRA group between nodes have no ASCII counterpart. The
    // reader has to step over both: an added node or attribute would make the models differ, and a
    // wrong skip would lose what follows.
    s.binary = w.scene({binaryCamera(w),
                        w.node("XFRM", "a", {}, {w.doubles("DBL3", "t", {-2, 0, 0}), w.doubles("DBL3", "r", {0, 0, rad(30)}),
                                                 w.leaf("ZZZZ", "no known kind")}),
                        w.node("XFRM", "b", "a", {w.doubles("DBL3", "t", {4, 0, 0}), w.doubles("DBL3", "s", {2, 1, 1})}),
                        w.group("XTRA", {w.leaf("XTRA", "a group of no known kind")}),
                        w.node("XFRM", "c", "|a|b", {w.doubles("DBL3", "t", {0, 3, 0}), w.doubles("DBL3", "r", {rad(45), 0, 0}),
                                                     w.doubles("DBLE", "ro", {2}), w.doubles("DBL3", "s", {3, 3, 3})}),
                        binaryCube(w, "cShape", "c"), binaryResolution(w, 160, 120)});
    return s;
}

// Two shading groups on halves of one cube, as per-face assignment writes
// them: group ids, component lists and .iog.og[k] connections.
ScenePair perFaceShading(bool wide, bool severalItems = false)
{
    const MbWriter w(wide);
    ScenePair s;
    // With severalItems the first group covers faces 0, 1 and 5 and the second 2 to 4, so a
    // component list has two entries and the groups are not simple halves. Otherwise they split at
    // face 3.
    s.ascii = AsciiHeader + asciiCamera() + "createNode transform -n \"box\";\n"
                                            "\tsetAttr \".r\" -type \"double3\" 20 30 0 ;\n\tsetAttr \".s\" -type \"double3\" 8 8 8 ;\n"
        + asciiCube("boxShape", "box")
        + "\tsetAttr -s 2 \".iog[0].og\";\n"
        + (severalItems ? "\tsetAttr \".iog[0].og[0].gcl\" -type \"componentList\" 2 \"f[0:1]\" \"f[5]\";\n"
                          "\tsetAttr \".iog[0].og[1].gcl\" -type \"componentList\" 1 \"f[2:4]\";\n"
                        : "\tsetAttr \".iog[0].og[0].gcl\" -type \"componentList\" 1 \"f[0:2]\";\n"
                          "\tsetAttr \".iog[0].og[1].gcl\" -type \"componentList\" 1 \"f[3:5]\";\n")
        + "createNode lambert -n \"red\";\n\tsetAttr \".c\" -type \"float3\" 0.9 0.1 0.1 ;\n"
          "createNode shadingEngine -n \"redSG\";\n"
          "createNode lambert -n \"green\";\n\tsetAttr \".c\" -type \"float3\" 0.1 0.9 0.1 ;\n"
          "createNode shadingEngine -n \"greenSG\";\n"
          "createNode groupId -n \"groupId1\";\ncreateNode groupId -n \"groupId2\";\n"
          "connectAttr \"red.oc\" \"redSG.ss\";\nconnectAttr \"green.oc\" \"greenSG.ss\";\n"
          "connectAttr \"groupId1.id\" \"boxShape.iog.og[0].gid\";\nconnectAttr \"groupId2.id\" \"boxShape.iog.og[1].gid\";\n"
          "connectAttr \"boxShape.iog.og[0]\" \"redSG.dsm\" -na;\nconnectAttr \"boxShape.iog.og[1]\" \"greenSG.dsm\" -na;\n"
          "connectAttr \"groupId1.msg\" \"redSG.gn\" -na;\nconnectAttr \"groupId2.msg\" \"greenSG.gn\" -na;\n"
        + asciiResolution(160, 120);
    // The FLGS chunk on iog[0].og carries the count 2, as -s 2 does in the ASCII text. Face lists
    // are given as inclusive pairs, so the single face 5 is written as 5, 5.
    s.binary = w.scene(
        {binaryCamera(w),
         w.node("XFRM", "box", {}, {w.doubles("DBL3", "r", {rad(20), rad(30), 0}), w.doubles("DBL3", "s", {8, 8, 8})}),
         binaryCube(w, "boxShape", "box", "o",
                    {w.attribute("FLGS", "iog[0].og", MbWriter::u32(2), 0x28),
                     w.faceList("iog[0].og[0].gcl", severalItems ? QList<QPair<int, int>>{{0, 1}, {5, 5}} : QList<QPair<int, int>>{{0, 2}}),
                     w.faceList("iog[0].og[1].gcl", severalItems ? QList<QPair<int, int>>{{2, 4}} : QList<QPair<int, int>>{{3, 5}})}),
         w.node("RLAM", "red", {}, {w.floats("FLT3", "c", {0.9f, 0.1f, 0.1f})}), w.node("SHAD", "redSG"),
         w.node("RLAM", "green", {}, {w.floats("FLT3", "c", {0.1f, 0.9f, 0.1f})}), w.node("SHAD", "greenSG"),
         w.node("GPID", "groupId1"), w.node("GPID", "groupId2"), binaryResolution(w, 160, 120),
         w.connections({{"red.oc", "redSG.ss"}, {"green.oc", "greenSG.ss"}, {"groupId1.id", "boxShape.iog.og[0].gid"},
                        {"groupId2.id", "boxShape.iog.og[1].gid"}, {"boxShape.iog.og[0]", "redSG.dsm"},
                        {"boxShape.iog.og[1]", "greenSG.dsm"}, {"groupId1.msg", "redSG.gn"},
                        {"groupId2.msg", "greenSG.gn"}})});
    return s;
}

// A camera with its film back and fit, or an orthographic one.
ScenePair filmFit(bool wide, int fit, bool orthographic)
{
    // The film back is 3 to 1 while the picture is 2 to 1. Because the two differ, the choice of
    // fit changes how large the box appears; with equal proportions the fits would look the same
    // and the rows would test nothing.
    const MbWriter w(wide);
    const QByteArray ortho = orthographic ? "\tsetAttr \".o\" yes;\n\tsetAttr \".ow\" 6;\n" : "";
    ScenePair s;
    s.ascii = AsciiHeader
        + asciiCamera("\tsetAttr \".cap\" -type \"double2\" 1.5 0.5 ;\n\tsetAttr \".ff\" " + QByteArray::number(fit) + ";\n"
                      + ortho)
        + "createNode transform -n \"box\";\n\tsetAttr \".r\" -type \"double3\" 10 20 0 ;\n"
          "\tsetAttr \".s\" -type \"double3\" 5 5 5 ;\n"
        + asciiCube("boxShape", "box") + asciiResolution(200, 100);
    QList<QByteArray> camera{w.doubles("DBL2", "cap", {1.5, 0.5}), w.doubles("DBLE", "ff", {double(fit)})};
    // The orthographic switch and width are added at the end on both sides, so the attributes of
    // the two cameras still correspond.
    if (orthographic)
        camera << w.doubles("DBLE", "o", {1}) << w.doubles("DBLE", "ow", {6});
    s.binary = w.scene({binaryCamera(w, camera),
                        w.node("XFRM", "box", {}, {w.doubles("DBL3", "r", {rad(10), rad(20), 0}), w.doubles("DBL3", "s", {5, 5, 5})}),
                        binaryCube(w, "boxShape", "box"), binaryResolution(w, 200, 100)});
    return s;
}

// polyCube and polySphere with history, one of them through a node of a
// type no table knows, which passes the geometry on.
ScenePair primitivesWithHistory(bool wide)
{
    // In ASCII the node in the middle has a type name, someDeformer, while the binary file has the
    // bare tag QQQQ. Both readers must keep the node, so that the box still gets the cube's
    // geometry through it. The box and the ball stand 8 units apart and count as two objects.
    const MbWriter w(wide);
    ScenePair s;
    s.ascii = AsciiHeader + asciiCamera()
        + "createNode transform -n \"box\";\n\tsetAttr \".t\" -type \"double3\" -4 0 0 ;\n"
          "\tsetAttr \".r\" -type \"double3\" 30 40 0 ;\n"
          "createNode mesh -n \"boxShape\" -p \"box\";\n"
          "createNode transform -n \"ball\";\n\tsetAttr \".t\" -type \"double3\" 4 0 0 ;\n"
          "createNode mesh -n \"ballShape\" -p \"ball\";\n"
          "createNode polyCube -n \"polyCube1\";\n\tsetAttr \".w\" 4;\n\tsetAttr \".h\" 3;\n\tsetAttr \".d\" 2;\n"
          "createNode someDeformer -n \"deform1\";\n"
          "createNode polySphere -n \"polySphere1\";\n\tsetAttr \".r\" 2.5;\n\tsetAttr \".sa\" 16;\n\tsetAttr \".sh\" 10;\n"
          "connectAttr \"polyCube1.out\" \"deform1.ip\";\nconnectAttr \"deform1.out\" \"boxShape.i\";\n"
          "connectAttr \"polySphere1.out\" \"ballShape.i\";\n"
        + asciiResolution(200, 100);
    s.binary = w.scene({binaryCamera(w),
                        w.node("XFRM", "box", {}, {w.doubles("DBL3", "t", {-4, 0, 0}), w.doubles("DBL3", "r", {rad(30), rad(40), 0})}),
                        w.node("DMSH", "boxShape", "box"),
                        w.node("XFRM", "ball", {}, {w.doubles("DBL3", "t", {4, 0, 0})}),
                        w.node("DMSH", "ballShape", "ball"),
                        w.node("PCUB", "polyCube1", {}, {w.doubles("DBLE", "w", {4}), w.doubles("DBLE", "h", {3}), w.doubles("DBLE", "d", {2})}),
                        w.node("QQQQ", "deform1"),
                        w.node("PSPH", "polySphere1", {}, {w.doubles("DBLE", "r", {2.5}), w.doubles("DBLE", "sa", {16}), w.doubles("DBLE", "sh", {10})}),
                        w.connections({{"polyCube1.out", "deform1.ip"}, {"deform1.out", "boxShape.i"},
                                       {"polySphere1.out", "ballShape.i"}}),
                        binaryResolution(w, 200, 100)});
    return s;
}

// A plug-in shader, its type named only by the header's PLUG list.
ScenePair pluginShader(bool wide)
{
    const MbWriter w(wide);
    ScenePair s;
    s.ascii = AsciiHeader + "requires -nodeType \"aiStandardSurface\" \"mtoa\" \"5.3.4.1\";\n" + asciiCamera()
        + "createNode transform -n \"box\";\n\tsetAttr \".r\" -type \"double3\" 20 30 0 ;\n\tsetAttr \".s\" -type \"double3\" 8 8 8 ;\n"
        + asciiCube("boxShape", "box")
        + "createNode aiStandardSurface -n \"ai\";\n\tsetAttr \".bc\" -type \"float3\" 0.1 0.8 0.2 ;\n\tsetAttr \".b\" 1;\n"
          "createNode shadingEngine -n \"aiSG\";\n"
          "connectAttr \"ai.oc\" \"aiSG.ss\";\nconnectAttr \"boxShape.iog\" \"aiSG.dsm\" -na;\n"
        + asciiResolution(160, 120);
    // The nulls are added piece by piece, because a null inside a string literal would end the
    // text where it is converted from a char pointer.
    const QByteArray nul(1, '\0');
    // The plug-in's name, version and arguments come first, each closed by a null, then its node
    // types as name, null and a four-byte id. The shader node uses the second id as its tag, so a
    // reader that took the first entry would name it aiOptions.
    const QByteArray plug = "mtoa" + nul + "5.3.4.1" + nul + " -nodeType \"aiOptions\" -nodeType \"aiStandardSurface\"" + nul
        + "aiOptions" + nul + MbWriter::u32(0x00115c00) + "aiStandardSurface" + nul + MbWriter::u32(0x00115d0b);
    // The binary connection is written to ":aiSG.dsm" with a leading colon and the ASCII one
    // without it. The models agree only if the reader treats both as the same node.
    s.binary = w.scene({binaryCamera(w),
                        w.node("XFRM", "box", {}, {w.doubles("DBL3", "r", {rad(20), rad(30), 0}), w.doubles("DBL3", "s", {8, 8, 8})}),
                        binaryCube(w, "boxShape", "box"),
                        w.node(MbWriter::u32(0x00115d0b), "ai", {},
                               {w.floats("FLT3", "bc", {0.1f, 0.8f, 0.2f}), w.doubles("DBLE", "b", {1})}),
                        w.node("SHAD", "aiSG"),
                        w.connections({{"ai.oc", "aiSG.ss"}, {"boxShape.iog", ":aiSG.dsm"}}), binaryResolution(w, 160, 120)},
                       {w.leaf("PLUG", plug)});
    return s;
}

// Tweaks on a cached mesh are added to its points, as .pt to .vt; the
// header's units change nothing, since binary values are internal units.
ScenePair tweakedCachedMesh(bool wide)
{
    const MbWriter w(wide);
    ScenePair s;
    s.ascii = AsciiHeader + asciiCamera() + "createNode transform -n \"box\";\n"
                                            "\tsetAttr \".r\" -type \"double3\" 20 30 0 ;\n\tsetAttr \".s\" -type \"double3\" 8 8 8 ;\n"
        + asciiCube("boxShape", "box") + "\tsetAttr -s 2 \".pt[2:3]\" -type \"float3\" 0 0.4 0 0 0.4 0.2 ;\n"
        + asciiResolution(160, 120);
    // The header names metres and radians where the ASCII twin has centimetres and degrees. If the
    // reader scaled the points or angles by them, the models would differ. The mesh goes in under
    // ci, so the tweaks meet a cached mesh and not the o plug.
    s.binary = w.scene({binaryCamera(w),
                        w.node("XFRM", "box", {}, {w.doubles("DBL3", "r", {rad(20), rad(30), 0}), w.doubles("DBL3", "s", {8, 8, 8})}),
                        binaryCube(w, "boxShape", "box", "ci", {w.floats("FLT3", "pt[2:3]", {0, 0.4f, 0, 0, 0.4f, 0.2f})}),
                        binaryResolution(w, 160, 120)},
                       {w.leaf("LUNI", "m"), w.leaf("AUNI", "rad")});
    return s;
}

// Soft edges and locked normals on one face: the blob's hard bit and its
// normal array against .ed's third values and .n.
ScenePair smoothCube(bool wide)
{
    const MbWriter w(wide);
    const CubeData cube;
    // Starts with 1e20 in all 24 corners, the filler for a corner without a locked normal, and
    // then gives the four corners of the first face the unit vector (0.6, 0.8, 0).
    QVector<float> normals(24 * 3, 1e20f);
    for (int corner = 0; corner < 4; ++corner) {
        normals[corner * 3] = 0.6f;
        normals[corner * 3 + 1] = 0.8f;
        normals[corner * 3 + 2] = 0.0f;
    }
    ScenePair s;
    s.ascii = AsciiHeader + asciiCamera() + "createNode transform -n \"box\";\n"
                                            "\tsetAttr \".r\" -type \"double3\" 20 30 0 ;\n\tsetAttr \".s\" -type \"double3\" 8 8 8 ;\n"
        + asciiCube("boxShape", "box", true) + "\tsetAttr -s 24 \".n[0:23]\" -type \"float3\"" + numbers(normals) + ";\n"
        + asciiResolution(160, 120);
    s.binary = w.scene({binaryCamera(w),
                        w.node("XFRM", "box", {}, {w.doubles("DBL3", "r", {rad(20), rad(30), 0}), w.doubles("DBL3", "s", {8, 8, 8})}),
                        w.node("DMSH", "boxShape", "box", {w.mesh("o", cube.points, cube.edges, cube.faces, true, normals)}),
                        binaryResolution(w, 160, 120)});
    return s;
}

// A translate driven by an animation curve, its keys in frames of a 30 fps
// scene, with tangent types; the header's time unit scales the ticks.
ScenePair animatedTranslate(bool wide)
{
    const MbWriter w(wide);
    QByteArray header = AsciiHeader;
    // Changes the ASCII time unit to 30 frames a second, matching the rate given to keys() and the
    // ntsc header of the binary file. Frame 1 has a key of its own with the value 7, so the drawn
    // position does not hang on the tangents between keys.
    header.replace("-t film", "-t ntsc");
    ScenePair s;
    s.ascii = header + asciiCamera() + "createNode transform -n \"box\";\n"
                                       "\tsetAttr \".r\" -type \"double3\" 20 30 0 ;\n\tsetAttr \".s\" -type \"double3\" 4 4 4 ;\n"
        + asciiCube("boxShape", "box")
        + "createNode animCurveTL -n \"box_translateX\";\n\tsetAttr \".tan\" 18;\n"
          "\tsetAttr -s 3 \".ktv[0:2]\"  -12 -9 1 7 60 2;\n\tsetAttr -s 3 \".kot[0:2]\"  5 5 5;\n"
          "connectAttr \"box_translateX.o\" \"box.tx\";\n"
        + asciiResolution(160, 120);
    // The FLGS chunk gives the number of keys, as -s 3 does in ASCII, before the keys themselves.
    s.binary = w.scene({binaryCamera(w),
                        w.node("XFRM", "box", {}, {w.doubles("DBL3", "r", {rad(20), rad(30), 0}), w.doubles("DBL3", "s", {4, 4, 4})}),
                        binaryCube(w, "boxShape", "box"),
                        w.node("PCTL", "box_translateX", {},
                               {w.doubles("DBLE", "tan", {18}), w.attribute("FLGS", "ktv", MbWriter::u32(3), 0x28),
                                w.keys("ktv[0:2]", {{-12, -9}, {1, 7}, {60, 2}}, 30),
                                w.doubles("DBLE", "kot[0:2]", {5, 5, 5})}),
                        w.connections({{"box_translateX.o", "box.tx"}}), binaryResolution(w, 160, 120)},
                       w.timeHeader("ntsc"));
    return s;
}

// The scene's own light, coloured, under a rotated transform.
ScenePair directionalLight(bool wide)
{
    const MbWriter w(wide);
    ScenePair s;
    // The light's blue of 1 outweighs its red and green of 0.2 and 0.3. The row expects a picture
    // that is mostly blue, so a scene light left out in favour of some default would be noticed.
    s.ascii = AsciiHeader + asciiCamera() + "createNode transform -n \"box\";\n"
                                            "\tsetAttr \".r\" -type \"double3\" 20 30 0 ;\n\tsetAttr \".s\" -type \"double3\" 8 8 8 ;\n"
        + asciiCube("boxShape", "box")
        + "createNode transform -n \"sun\";\n\tsetAttr \".r\" -type \"double3\" -40 -20 0 ;\n"
          "createNode directionalLight -n \"sunShape\" -p \"sun\";\n"
          "\tsetAttr \".cl\" -type \"float3\" 0.2 0.3 1 ;\n\tsetAttr \".in\" 1.5;\n"
        + asciiResolution(160, 120);
    s.binary = w.scene({binaryCamera(w),
                        w.node("XFRM", "box", {}, {w.doubles("DBL3", "r", {rad(20), rad(30), 0}), w.doubles("DBL3", "s", {8, 8, 8})}),
                        binaryCube(w, "boxShape", "box"),
                        w.node("XFRM", "sun", {}, {w.doubles("DBL3", "r", {rad(-40), rad(-20), 0})}),
                        w.node("DIRL", "sunShape", "sun", {w.floats("FLT3", "cl", {0.2f, 0.3f, 1}), w.doubles("DBLE", "in", {1.5})}),
                        binaryResolution(w, 160, 120)});
    return s;
}

// A transform placed by its offset parent matrix, 16 numbers row by row.
ScenePair offsetParentMatrix(bool wide)
{
    const MbWriter w(wide);
    ScenePair s;
    // The upper rows turn about the x axis with cosine 0.8 and sine 0.6, and the last row moves by
    // (7, -2, 0). Reading the sixteen numbers column by column would give another placement.
    s.ascii = AsciiHeader + asciiCamera() + "createNode transform -n \"box\";\n"
                                            "\tsetAttr \".r\" -type \"double3\" 20 30 0 ;\n\tsetAttr \".s\" -type \"double3\" 5 5 5 ;\n"
          "\tsetAttr \".opm\" -type \"matrix\" 1 0 0 0 0 0.8 0.6 0 0 -0.6 0.8 0 7 -2 0 1;\n"
        + asciiCube("boxShape", "box") + asciiResolution(160, 120);
    s.binary = w.scene({binaryCamera(w),
                        w.node("XFRM", "box", {},
                               {w.doubles("DBL3", "r", {rad(20), rad(30), 0}), w.doubles("DBL3", "s", {5, 5, 5}),
                                w.doubles("MATR", "opm", {1, 0, 0, 0, 0, 0.8, 0.6, 0, 0, -0.6, 0.8, 0, 7, -2, 0, 1})}),
                        binaryCube(w, "boxShape", "box"), binaryResolution(w, 160, 120)});
    return s;
}

// Offsets of every chunk of a file, for cutting and overrunning them.
struct ChunkAt {
    // Offset of the chunk's header from the start of the file; 0 is the outermost form.
    int header = 0;
    qint64 room = 0; // bytes the parent has for this chunk's data
};

// Walks the chunks between begin and end, parents ahead of their children. It is meant for intact
// files: sizes are followed as they stand and not compared with end, so damage is applied only
// after the list has been made.
void collectChunks(const QByteArray &file, bool wide, int begin, int end, QVector<ChunkAt> *out)
{
    // A FOR4 header is a four-byte tag and a four-byte size. In FOR8 the size has eight bytes and
    // starts at byte 8, after four bytes of filling.
    const int headerSize = wide ? 16 : 8;
    int p = begin;
    while (p + headerSize <= end) {
        const QByteArray id = file.mid(p, 4);
        const uchar *s = reinterpret_cast<const uchar *>(file.constData() + p + (wide ? 8 : 4));
        quint64 size = 0;
        // Sizes are stored with the highest byte first, so each byte shifts the earlier ones up.
        for (int i = 0; i < (wide ? 8 : 4); ++i)
            size = size << 8 | s[i];
        // Room is counted from the end of this header to the end of the parent, which includes any
        // chunks that follow; it is the largest size the chunk could claim without leaving its
        // parent.
        out->append({p, qint64(end - p - headerSize)});
        const bool group = id == "FOR4" || id == "LIS4" || id == "FOR8" || id == "LIS8";
        if (group) {
            // A group's data begins with its own four-byte type, so its children start four bytes
            // after the header.
            collectChunks(file, wide, p + headerSize + 4, p + headerSize + int(size), out);
            p += headerSize + int(size);
        } else {
            const int align = wide ? 8 : 4;
            // Leaf data is padded to a multiple of 4 or 8 while the stored size is not: 5 bytes
            // take 8 in either format, and 9 take 12 in FOR4 but 16 in FOR8.
            p += headerSize + int((size + align - 1) / align * align);
        }
    }
}

QVector<ChunkAt> chunksOf(const QByteArray &file)
{
    QVector<ChunkAt> chunks;
    collectChunks(file, file.startsWith("FOR8"), 0, file.size(), &chunks);
    return chunks;
}

// The file with one chunk's size one byte larger than its parent holds.
QByteArray overrun(const QByteArray &file, const ChunkAt &chunk)
{
    // Overwrites the size field in place, so the file keeps its length and every other byte. In a
    // 12-byte FOR4 file the outer chunk has 4 bytes of room, and 5 is written.
    QByteArray out = file;
    const bool wide = file.startsWith("FOR8");
    const QByteArray size = wide ? MbWriter::u64(quint64(chunk.room) + 1) : MbWriter::u32(quint32(chunk.room) + 1);
    out.replace(chunk.header + (wide ? 8 : 4), size.size(), size);
    return out;
}

// Declared ahead of the test class and defined further down; both unnamed namespaces are one and
// the same within this source file, so this is the function defined there.
bool sameModel(const MayaScene &ascii, const MayaScene &binary, QString *difference);

} // namespace

// Most tests build the scene bytes in memory, write them to a fresh directory and run the program
// on them; a few parse in this process. Tests on the shared scenes skip themselves, or leave out
// those rows, when the scenes are not there.
class tst_PreviewBinary : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void sameAsAscii_data();
    void sameAsAscii();
    void sharedPair_data();
    void sharedPair();
    void sharedScenes_data();
    void sharedScenes();
    void detectedByContent();
    void throughPlugin_data();
    void throughPlugin();
    void damaged_data();
    void damaged();
    void damagedShared_data();
    void damagedShared();
    void malformed_data();
    void malformed();
    void meshBlob_data();
    void meshBlob();

private:
    // Returns an empty path when the file could not be written, and the run that is given that
    // path then has no scene to read.
    QString write(const QString &name, const QByteArray &content) const;

    // Replaced before each row by init(), so files from one row are gone before the next one runs.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Created by the first row that needs the plug-in and then kept; it must not be reset together
    // with m_dir.
    std::unique_ptr<TestSupport::ReadFixture> m_fixture;
};

// A failure here stops Qt Test from running the other tests, so a program that was not built is
// reported once and not once per row.
void tst_PreviewBinary::initTestCase()
{
    QVERIFY2(QFileInfo(program()).isExecutable(), qPrintable(program() + QLatin1String(" is not built")));
}

// Called before each row of each test. Assigning the new directory destroys the previous one
// together with its files.
void tst_PreviewBinary::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

QString tst_PreviewBinary::write(const QString &name, const QByteArray &content) const
{
    const QString path = m_dir->filePath(name);
    return TestSupport::writeFile(path, content) ? path : QString();
}

void tst_PreviewBinary::sameAsAscii_data()
{
    QTest::addColumn<QByteArray>("ascii");
    QTest::addColumn<QByteArray>("binary");
    QTest::addColumn<int>("objects");
    QTest::addColumn<QString>("colour"); // the strongest channel, where the scene sets one

    // Each scene is built twice, as FOR4 and as FOR8, from the same function, so the 14 scenes
    // give 28 rows.
    for (bool wide : {false, true}) {
        const QByteArray flavour = wide ? " (FOR8)" : " (FOR4)";
        const auto add = [&](const char *name, const ScenePair &s, int objects, const char *colour) {
            QTest::newRow((name + flavour).constData()) << s.ascii << s.binary << objects << QString::fromLatin1(colour);
        };
        add("parented transform chain", transformChain(wide), 1, "");
        // Of per-face groups the renderer draws the first for the object.
        add("per-face shading groups", perFaceShading(wide), 1, "red");
        // No colour is asked for here, since the first group no longer covers the same faces; the
        // row is about reading lists of more than one item.
        add("per-face shading groups, lists of several items", perFaceShading(wide, true), 1, "");
        add("soft edges and locked normals", smoothCube(wide), 1, "");
        add("translate driven by animation keys at 30 fps", animatedTranslate(wide), 1, "");
        add("directional light of the scene", directionalLight(wide), 1, "blue");
        add("offset parent matrix", offsetParentMatrix(wide), 1, "");
        add("camera, horizontal film fit", filmFit(wide, 1, false), 1, "");
        add("camera, vertical film fit", filmFit(wide, 2, false), 1, "");
        add("camera, overscan film fit", filmFit(wide, 3, false), 1, "");
        add("orthographic camera, fill", filmFit(wide, 0, true), 1, "");
        add("polyCube and polySphere with history", primitivesWithHistory(wide), 2, "");
        add("plug-in shader named by PLUG", pluginShader(wide), 1, "green");
        add("tweaks on a cached mesh, metres and radians in the header", tweakedCachedMesh(wide), 1, "");
    }
}

void tst_PreviewBinary::sameAsAscii()
{
    QFETCH(QByteArray, ascii);
    QFETCH(QByteArray, binary);
    QFETCH(int, objects);
    QFETCH(QString, colour);

    // The parsed models are compared before anything is drawn, so a reading error is reported by
    // node and attribute and not just as two unequal pictures.
    MayaScene fromAscii, fromBinary;
    std::string error;
    QVERIFY2(parseMayaAscii(ascii.constData(), size_t(ascii.size()), &fromAscii, &error), error.c_str());
    QVERIFY2(parseMayaBinary(binary.constData(), size_t(binary.size()), &fromBinary, &error), error.c_str());
    QString difference;
    QVERIFY2(sameModel(fromAscii, fromBinary, &difference), qPrintable(difference));

    // Both runs write to the same directory. That works because render() loads each picture and
    // deletes its file before it returns.
    const Run a = render(write(QStringLiteral("scene.ma"), ascii), m_dir->path());
    QVERIFY2(a.exitCode == 0, qPrintable(a.standardError));
    const Run b = render(write(QStringLiteral("scene.mb"), binary), m_dir->path());
    QVERIFY2(b.exitCode == 0, qPrintable(b.standardError));
    // The binary file names a type it has no name for by its id only, so
    // its warnings may name the node differently, never say more or less.
    const QStringList asciiLines = a.standardError.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QStringList binaryLines = b.standardError.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Equal line counts show that neither format brings more warnings than the other. The loop
    // then accepts one kind of warning only, about history that was not evaluated.
    QCOMPARE(binaryLines.size(), asciiLines.size());
    for (const QString &line : binaryLines)
        QVERIFY2(line.contains(QLatin1String("history not evaluated")), qPrintable(line));
    QVERIFY(!b.picture.isNull());
    QCOMPARE(b.picture.size(), a.picture.size());
    // Two empty pictures would be equal as well, so the coverage and the number of objects are
    // checked before the pictures are compared.
    QVERIFY2(coveredShare(b.picture) > 0.02, qPrintable(QString::number(coveredShare(b.picture))));
    QCOMPARE(objectCount(b.picture), objects);
    if (!colour.isEmpty()) {
        const QColor mean = meanColour(b.picture);
        // Takes the largest of the three mean channels; in a tie red is tried before green, and
        // green before blue.
        const int strongest = std::max({mean.red(), mean.green(), mean.blue()});
        const QString got = strongest == mean.red() ? QStringLiteral("red")
            : strongest == mean.green()             ? QStringLiteral("green")
                                                    : QStringLiteral("blue");
        QCOMPARE(got, colour);
    }
    // Compares each pixel exactly, with no tolerance: the same program draws both from models
    // already found to agree.
    QCOMPARE(b.picture, a.picture);
}

namespace
{

// The scale belongs to the first list and turns its unit into that of the second: 30 degrees times
// pi / 180 is compared with 0.5236. The margin is 1e-6 for values up to 1 and grows in proportion
// above that, to 0.003 at 3000.
bool sameNumbers(const std::vector<double> &a, const std::vector<double> &b, double scale)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::abs(a[i] * scale - b[i]) > 1e-6 * std::max(1.0, std::abs(b[i])))
            return false;
    }
    return true;
}

// Same nodes, types, parents, attributes and connections. Angles are the
// one expected difference: ASCII keeps the file's unit, binary radians.
bool sameModel(const MayaScene &ascii, const MayaScene &binary, QString *difference)
{
    // The transform attributes that hold angles, rotation and rotate axis, whole or by component.
    static const QSet<QString> angles{"r", "rx", "ry", "rz", "ra", "rax", "ray", "raz"};
    // The loop below uses one index for both lists, so unequal sizes end the comparison here.
    if (ascii.nodes.size() != binary.nodes.size()) {
        *difference = QStringLiteral("%1 nodes from ASCII, %2 from binary").arg(ascii.nodes.size()).arg(binary.nodes.size());
        return false;
    }
    for (size_t i = 0; i < ascii.nodes.size(); ++i) {
        const SceneNode &a = ascii.nodes[i], &b = binary.nodes[i];
        const QString where = QString::fromStdString(a.name);
        // A type no table knows has no name in the binary file.
        const bool knownType = !b.type.empty();
        // Order matters as well as content, because parents are stored as node indices and are
        // compared as such.
        if (a.name != b.name || (knownType && a.type != b.type) || a.parents != b.parents) {
            *difference = QStringLiteral("node %1: %2 %3 against %4 %5")
                              .arg(i)
                              .arg(where, QString::fromStdString(a.type), QString::fromStdString(b.name),
                                   QString::fromStdString(b.type));
            return false;
        }
        // Pointers into the ASCII node's attributes, valid as long as that scene is. The map finds
        // them by name for the check below and gives the later loop a fixed order, so the first
        // difference reported is the same in each run.
        std::map<std::string, const AttributeValue *> keys;
        for (const auto &kv : a.attributes)
            keys[kv.first] = &kv.second;
        // Looks for names present in the binary node alone; the loop after it starts from the
        // ASCII names and catches those the binary node lacks. Together they require equal sets.
        for (const auto &kv : b.attributes) {
            if (!keys.count(kv.first)) {
                *difference = where + QLatin1String(": binary has .") + QString::fromStdString(kv.first);
                return false;
            }
        }
        for (const auto &kv : keys) {
            const AttributeValue *other = b.attribute(kv.first);
            // Goes by the ASCII type, since the binary one may be empty. A curve's attribute that
            // happens to be called r is a radius and must not be scaled, hence the test for a
            // transform.
            const bool angle = a.type == "transform" && angles.contains(QString::fromStdString(kv.first));
            const double scale = angle ? ascii.radiansPerAngleUnit() : 1.0;
            if (!other || other->isText != kv.second->isText || other->text != kv.second->text
                || !sameNumbers(kv.second->numbers, other->numbers, scale)) {
                *difference = where + QLatin1String(": .") + QString::fromStdString(kv.first) + QLatin1String(" differs");
                return false;
            }
        }
        // Both or neither must have mesh data; past this point a mesh on one side means there is
        // one on the other to dereference.
        if (bool(a.mesh) != bool(b.mesh)) {
            *difference = where + QLatin1String(": mesh data on one side only");
            return false;
        }
        if (a.mesh) {
            const MeshData &m = *a.mesh, &n = *b.mesh;
            // These arrays are compared exactly, floats included, which the nine digits written by
            // numbers() allow. UV sets are not in this list; meshBlob covers how they are read.
            if (m.points != n.points || m.tweaks != n.tweaks || m.edges != n.edges || m.edgeSoft != n.edgeSoft
                || m.faceStarts != n.faceStarts || m.faceEdges != n.faceEdges || m.normals != n.normals) {
                *difference = where + QLatin1String(": mesh data differs");
                return false;
            }
        }
    }
    if (ascii.connections.size() != binary.connections.size()) {
        *difference = QStringLiteral("%1 connections from ASCII, %2 from binary")
                          .arg(ascii.connections.size())
                          .arg(binary.connections.size());
        return false;
    }
    // Connections are compared in file order by node and attribute names, so a full path or a
    // leading colon must have been reduced to the same form in both readers.
    for (size_t i = 0; i < ascii.connections.size(); ++i) {
        const Connection &a = ascii.connections[i], &b = binary.connections[i];
        if (a.sourceNode != b.sourceNode || a.sourceAttribute != b.sourceAttribute || a.destinationNode != b.destinationNode
            || a.destinationAttribute != b.destinationAttribute) {
            *difference = QStringLiteral("connection %1: %2.%3 against %4.%5")
                              .arg(i)
                              .arg(QString::fromStdString(a.sourceNode), QString::fromStdString(a.sourceAttribute),
                                   QString::fromStdString(b.sourceNode), QString::fromStdString(b.sourceAttribute));
            return false;
        }
    }
    return true;
}

} // namespace

void tst_PreviewBinary::sharedPair_data()
{
    QTest::addColumn<QString>("ascii");
    QTest::addColumn<QString>("binary");
    const QString ma = TestSupport::sharedPath(QStringLiteral("scenes/binary/kombi_test.ma"));
    const QString mb = TestSupport::sharedPath(QStringLiteral("scenes/binary/kombi_test.mb"));
    // Without the files one row with empty paths remains, and the test turns it into a skip that
    // gives the reason.
    if (ma.isEmpty() || !QFileInfo::exists(ma) || !QFileInfo::exists(mb))
        QTest::newRow("none") << QString() << QString();
    else
        QTest::newRow("kombi_test") << ma << mb;
}

// One scene saved both ways by Maya: the same model, the same picture.
void tst_PreviewBinary::sharedPair()
{
    QFETCH(QString, ascii);
    QFETCH(QString, binary);
    if (ascii.isEmpty())
        QSKIP("QMAYA_SHARED_DIR is unset or has no scenes/binary/kombi_test.ma and .mb");
    const QByteArray maBytes = TestSupport::readFile(ascii), mbBytes = TestSupport::readFile(binary);
    MayaScene fromAscii, fromBinary;
    std::string error;
    QVERIFY2(parseMayaAscii(maBytes.constData(), size_t(maBytes.size()), &fromAscii, &error), error.c_str());
    QVERIFY2(parseMayaBinary(mbBytes.constData(), size_t(mbBytes.size()), &fromBinary, &error), error.c_str());
    // Two models that are both empty would also be the same, so a certain number of nodes is
    // required first.
    QVERIFY(fromBinary.nodes.size() > 20);
    QString difference;
    QVERIFY2(sameModel(fromAscii, fromBinary, &difference), qPrintable(difference));

    // The empty name leaves the choice of camera to the program; the other two name cameras
    // through -cam. A pair can thus agree from one view and still be caught from another.
    for (const QString &camera : {QString(), QStringLiteral("top"), QStringLiteral("persp")}) {
        const QStringList options = camera.isEmpty() ? QStringList() : QStringList{QStringLiteral("-cam"), camera};
        const Run a = render(ascii, m_dir->path(), options);
        const Run b = render(binary, m_dir->path(), options);
        QVERIFY2(a.exitCode == 0 && b.exitCode == 0, qPrintable(a.standardError + b.standardError));
        QVERIFY(!b.picture.isNull());
        QCOMPARE(b.picture, a.picture);
    }
}

void tst_PreviewBinary::sharedScenes_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<double>("minCovered");
    QTest::addColumn<double>("maxCovered");
    QTest::addColumn<int>("objects");

    const QString dir = TestSupport::sharedPath(QStringLiteral("scenes"));
    // Tests for the binary directory although the first row's file lies one level above it;
    // without that directory all rows are dropped.
    if (dir.isEmpty() || !QFileInfo(dir + QLatin1String("/binary")).isDir()) {
        QTest::newRow("none") << QString() << QStringList() << QSize() << 0.0 << 0.0 << 0;
        return;
    }
    const QStringList test{QStringLiteral("-cam"), QStringLiteral("testCamera")};
    const QSize hd(960, 540), square(300, 300);
    // The limits are shares of the whole frame. A square of 320 x 320 pixels in 960 x 540 is
    // 102400 of 518400, or 0.1975, which fits limits of 0.195 and 0.2. The file name doubles as
    // the row's name.
    const auto add = [&](const char *file, const QStringList &options, QSize size, double lo, double hi, int objects) {
        QTest::newRow(file) << dir + QLatin1Char('/') + QLatin1String(file) << options << size << lo << hi << objects;
    };
    // FOR8, Maya 2020: a polyCube through a skin cluster, tweak and groupParts.
    add("binary-2020.mb", {}, hd, 0.03, 0.07, 1);
    // FOR4, Maya 8.5 / 2008; several set defaultResolution to 300 x 300.
    add("binary/cts_CTF_Template.mb", {}, square, 0.04, 0.09, 1);
    add("binary/cts_long_tube.mb", {}, square, 0.04, 0.09, 1);
    // A box with a polyPipe through it, whose ends stick out on both sides.
    add("binary/cts_one_influence.mb", {}, square, 0.26, 0.33, 1);
    add("binary/cts_two_influences.mb", {}, square, 0.18, 0.29, 1);
    add("binary/cts_unbound_long_tube.mb", {}, square, 0.04, 0.09, 1);
    add("binary/cts_unbound_skin.mb", {}, square, 0.24, 0.32, 1);
    // The default perspective camera sits inside these boxes; their own
    // camera looks at them from outside.
    add("binary/cts_one_polylist.mb", test, hd, 0.06, 0.10, 1);
    // A cone through chip-offs, a deletion, a merge and a tweak, all
    // evaluated now; no export shows what Maya makes of it, so only that it
    // draws one object over part of the picture is checked.
    add("binary/cts_one_triangle.mb", test, hd, 0.02, 0.6, 1);
    add("binary/cts_overlap_polylist.mb", test, hd, 0.09, 0.14, 1);
    add("binary/cts_two_polylist.mb", test, hd, 0.08, 0.12, 2);
    // An inline mesh blob: a cube of 200 cm seen from 900 cm through a
    // square 24 mm film back at 35.86 mm spans a third of the width and
    // 0.59 of the height: 320 x 320 pixels.
    add("binary/cts_up_axis.mb", test, hd, 0.195, 0.2, 1);
    // Saved in metres: the 200 m cube (points of +-10000 cm) fills the side
    // view, whose orthographic width is 3000 cm.
    add("binary/cts_up_axis_tmp.mb", {QStringLiteral("-cam"), QStringLiteral("side")}, hd, 0.999, 1.0, 1);
    // FOR8, Maya 2024: modelled meshes with history and plug-in nodes.
    add("binary/n20_TextureTest.mb", {}, QSize(1920, 1080), 0.38, 0.53, 1);
    add("binary/n20_idk.mb", {}, hd, 0.08, 0.12, 1);
    add("binary/n20_test.mb", {}, hd, 0.19, 0.27, 1);
}

void tst_PreviewBinary::sharedScenes()
{
    QFETCH(QString, path);
    QFETCH(QStringList, options);
    QFETCH(QSize, size);
    QFETCH(double, minCovered);
    QFETCH(double, maxCovered);
    QFETCH(int, objects);
    if (path.isEmpty())
        QSKIP("QMAYA_SHARED_DIR is unset or has no scenes/binary/; the public binary scenes are not available");
    const Run r = render(path, m_dir->path(), options);
    QVERIFY2(r.exitCode == 0, qPrintable(r.standardError));
    // The program is run without a size, so this also checks the resolution that comes from the
    // scene or, where it sets none, from the default.
    QCOMPARE(r.picture.size(), size);
    // Coverage alone could be right with the geometry in pieces, and the object count alone right
    // at a wrong scale; the two checks complement each other.
    const double covered = coveredShare(r.picture);
    QVERIFY2(covered >= minCovered && covered <= maxCovered, qPrintable(QString::number(covered)));
    QCOMPARE(objectCount(r.picture), objects);
}

// Binary content is read as binary whatever the file is called.
void tst_PreviewBinary::detectedByContent()
{
    const ScenePair s = primitivesWithHistory(true);
    // The run under the usual name sets the picture that the other names must reproduce exactly.
    const Run reference = render(write(QStringLiteral("scene.mb"), s.binary), m_dir->path());
    QCOMPARE(reference.exitCode, 0);
    // One name carries the extension of the other format, one has none, and one has an unrelated
    // one; none of them may influence how the content is read.
    for (const QString &name : {QStringLiteral("named.ma"), QStringLiteral("noextension"), QStringLiteral("scene.txt")}) {
        const Run r = render(write(name, s.binary), m_dir->path());
        QVERIFY2(r.exitCode == 0, qPrintable(name + QLatin1String(": ") + r.standardError));
        QCOMPARE(r.picture, reference.picture);
    }
    // ASCII content named .mb is still ASCII.
    const Run ascii = render(write(QStringLiteral("ascii.mb"), s.ascii), m_dir->path());
    QCOMPARE(ascii.exitCode, 0);
    QCOMPARE(ascii.picture, reference.picture);
}

void tst_PreviewBinary::throughPlugin_data()
{
    QTest::addColumn<QByteArray>("ascii");
    QTest::addColumn<QByteArray>("binary");
    // One scene per container format is enough here, since sameAsAscii already covers the scenes
    // themselves; these rows are about the way through the plug-in.
    const ScenePair four = primitivesWithHistory(false), eight = perFaceShading(true);
    QTest::newRow("FOR4, primitives with history") << four.ascii << four.binary;
    QTest::newRow("FOR8, per-face shading") << eight.ascii << eight.binary;
    const QString ma = TestSupport::sharedPath(QStringLiteral("scenes/binary/kombi_test.ma"));
    const QString mb = TestSupport::sharedPath(QStringLiteral("scenes/binary/kombi_test.mb"));
    // The shared pair is an extra row. When it is missing the two built scenes still run, so this
    // test needs no skip.
    if (!ma.isEmpty() && QFileInfo::exists(ma) && QFileInfo::exists(mb))
        QTest::newRow("kombi_test") << TestSupport::readFile(ma) << TestSupport::readFile(mb);
}

// QImageReader with the plug-in, configured to run the built mayapreview:
// a binary scene gives the picture of its ASCII twin.
void tst_PreviewBinary::throughPlugin()
{
    QFETCH(QByteArray, ascii);
    QFETCH(QByteArray, binary);
    // Qt keeps a plug-in loaded, so every row uses the one fixture.
    if (!m_fixture) {
        m_fixture = std::make_unique<TestSupport::ReadFixture>();
        QVERIFY(m_fixture->setUp());
        // The plug-in is pointed at the built program before the first picture is read through it.
        m_fixture->plugins->configure(program());
    }
    const QString maPath = m_fixture->sceneFile(QStringLiteral("scene.ma"), ascii);
    const QString mbPath = m_fixture->sceneFile(QStringLiteral("scene.mb"), binary);
    // Reading happens in read() below; each reader keeps its own error text, so a failure is
    // reported for the right file.
    QImageReader fromAscii(maPath), fromBinary(mbPath);
    const QImage a = fromAscii.read(), b = fromBinary.read();
    QVERIFY2(!a.isNull(), qPrintable(fromAscii.errorString()));
    QVERIFY2(!b.isNull(), qPrintable(fromBinary.errorString()));
    QCOMPARE(b, a);
    // A second comparison, with a direct run of the program on the same file, shows that the
    // plug-in hands the picture on unchanged. Only the pixel format is converted, to the one
    // render() returns.
    QCOMPARE(b.convertToFormat(QImage::Format_ARGB32), render(mbPath, m_dir->path()).picture);
}

void tst_PreviewBinary::damaged_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("cut");
    for (bool wide : {false, true}) {
        // A scene with nested groups, component lists and connections offers many kinds of chunk
        // to damage.
        const QByteArray file = perFaceShading(wide).binary;
        const QByteArray flavour = wide ? "FOR8" : "FOR4";
        QTest::newRow((flavour + " cut at every chunk").constData()) << file << true;
        QTest::newRow((flavour + " every chunk overrunning its parent").constData()) << file << false;
    }
}

// Every chunk boundary of a scene cut off, and every chunk's size one byte
// more than its parent holds: exit status 1 with one line saying why.
void tst_PreviewBinary::damaged()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, cut);
    const QVector<ChunkAt> chunks = chunksOf(file);
    // Makes sure that the walk over the intact file found its chunks; with an empty list the loop
    // below would pass without testing anything.
    QVERIFY(chunks.size() > 30);
    const QString path = m_dir->filePath(QStringLiteral("damaged.mb"));
    for (const ChunkAt &chunk : chunks) {
        // Cutting at offset 0 would leave an empty file, which is no longer a damaged binary
        // scene. The outermost chunk does take part in the overrun variant.
        if (cut && chunk.header == 0)
            continue;
        // A cut leaves the outer form claiming more bytes than remain, and an overrun does the
        // same one level further in, so both must be noticed by comparing sizes with what is left.
        QVERIFY(TestSupport::writeFile(path, cut ? file.left(chunk.header) : overrun(file, chunk)));
        const Run r = render(path, m_dir->path());
        const QString where = QStringLiteral("chunk at %1: ").arg(chunk.header);
        QVERIFY2(r.exitCode == 1, qPrintable(where + r.standardError));
        // The whole shape of the message is fixed: program, path, reason, and one line break at
        // the very end of that one line.
        QVERIFY2(r.standardError.startsWith(QLatin1String("mayapreview: ") + path + QLatin1String(": cannot read the scene: "))
                     && r.standardError.count(QLatin1Char('\n')) == 1,
                 qPrintable(where + r.standardError));
        // No partial picture may be left behind, even when the damage comes after geometry that
        // could have been drawn.
        QVERIFY(r.picture.isNull());
    }
}

void tst_PreviewBinary::damagedShared_data()
{
    QTest::addColumn<QString>("path");
    const QString dir = TestSupport::sharedPath(QStringLiteral("scenes"));
    if (dir.isEmpty() || !QFileInfo(dir + QLatin1String("/binary")).isDir()) {
        QTest::newRow("none") << QString();
        return;
    }
    QTest::newRow("FOR4 cts_one_polylist.mb") << dir + QLatin1String("/binary/cts_one_polylist.mb");
    QTest::newRow("FOR8 binary-2020.mb") << dir + QLatin1String("/binary-2020.mb");
}

// The same for scenes Maya wrote, read in the test's own process: the
// reader is the one mayapreview runs.
void tst_PreviewBinary::damagedShared()
{
    QFETCH(QString, path);
    if (path.isEmpty())
        QSKIP("QMAYA_SHARED_DIR is unset or has no scenes/binary/; the public binary scenes are not available");
    const QByteArray file = TestSupport::readFile(path);
    const QVector<ChunkAt> chunks = chunksOf(file);
    // Scenes saved by Maya are much larger than the built ones, so a higher count guards against a
    // walk that stopped early.
    QVERIFY(chunks.size() > 100);
    for (const ChunkAt &chunk : chunks) {
        // Variant 0 cuts the file at the chunk and variant 1 makes the chunk one byte too large.
        // Scene and error are declared inside the loop, so nothing from one attempt can hide the
        // failure of the next.
        for (int variant = 0; variant < 2; ++variant) {
            if (variant == 0 && chunk.header == 0)
                continue;
            const QByteArray damaged = variant == 0 ? file.left(chunk.header) : overrun(file, chunk);
            MayaScene scene;
            std::string error;
            const bool parsed = parseMayaBinary(damaged.constData(), size_t(damaged.size()), &scene, &error);
            // The reason must be present and free of line breaks, since mayapreview is expected to
            // print it as a single line.
            QVERIFY2(!parsed && !error.empty() && error.find('\n') == std::string::npos,
                     qPrintable(QStringLiteral("chunk at %1, variant %2: %3").arg(chunk.header).arg(variant).arg(error.c_str())));
        }
    }
}

void tst_PreviewBinary::malformed_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    const MbWriter four(false), eight(true);
    // The length is passed because the literal holds nulls: 4 bytes of tag, 4 of size and the 4 of
    // the type make 12. In the FOR8 row below, 4 + 4 + 8 + 4 make 20. A form with nothing in it is
    // valid and just has nothing to draw.
    QTest::newRow("FOR4 form alone") << QByteArray("FOR4\0\0\0\x04Maya", 12) << 0 << QString();
    QTest::newRow("FOR8 form alone") << QByteArray("FOR8\0\0\0\0\0\0\0\0\0\0\0\x04Maya", 20) << 0 << QString();
    // Claims 0x40 = 64 bytes while the four letters of the type are all that follows the header.
    QTest::newRow("FOR4 size past the file") << QByteArray("FOR4\0\0\0\x40Maya", 12) << 1
                                             << "chunk \"FOR4\" at offset 0 claims 64 bytes where 4 are left";
    // Adding this size to an offset would wrap round to a small number, so it has to be compared
    // with the bytes left, without a sum.
    QTest::newRow("FOR8 size of 2^64 - 1") << QByteArray("FOR8\0\0\0\0\xff\xff\xff\xff\xff\xff\xff\xffMaya", 20) << 1
                                           << "claims 18446744073709551615 bytes";
    // The outer size of 8 is right and covers the type and a tag. The inner header starts at
    // offset 12 and has 4 of its 8 bytes.
    QTest::newRow("chunk header cut off") << QByteArray("FOR4\0\0\0\x08MayaXFRM", 16) << 1
                                          << "chunk header at offset 12 is cut off";
    // An inner group of size 0 cannot hold the four-byte type a group has to start with.
    QTest::newRow("group without its type") << four.group("Maya", {QByteArray("FOR4\0\0\0\0", 8)}) << 1
                                            << "has no type";
    // Counts inside a mesh blob larger than the blob: the mesh is left out.
    QByteArray blob = four.attribute("MESH", "o", MbWriter::u32(0x3fffffff) + MbWriter::f32(1));
    QTest::newRow("mesh point count past the blob")
        << four.scene({four.node("XFRM", "t"), four.node("DMSH", "s", "t", {blob})}) << 0
        << "mesh \"s\": polygon data cut off; skipped";
    // An index of four thousand million exceeds an int and must not lead to an array of that
    // length. There are no points to tweak, so the mesh counts as empty.
    QTest::newRow("huge tweak index") << four.scene({four.node("XFRM", "t"),
                                                     four.node("DMSH", "s", "t", {four.floats("FLT3", "pt[4000000000]", {1, 2, 3})})})
                                      << 0 << "mesh \"s\" has no geometry";
    // Three points are given, but the edges name vertex 7 and the face names edge 99; with no
    // usable face left the mesh is reported as empty.
    QTest::newRow("edge and vertex indices out of range")
        << four.scene({four.node("XFRM", "t"),
                       four.node("DMSH", "s", "t", {four.mesh("o", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 1, 7, 7, 0}, {{0, 1, 2, 99}})})})
        << 0 << "mesh \"s\" has no geometry";
    // The name runs to the end of its chunk with no null after it, so reading it must stop at the
    // chunk's size.
    QTest::newRow("CREA without a terminated name")
        << eight.scene({eight.group("XFRM", {eight.leaf("CREA", "\x80unterminated")})}) << 0 << QString();
    // Found by fuzzing: enum values of any magnitude were cast to int.
    QTest::newRow("film fit and rotate order far out of range")
        << four.scene({four.node("XFRM", "cam", {}, {four.doubles("DBL3", "t", {0, 0, 30}), four.doubles("DBLE", "ro", {1e300})}),
                       four.node("DCAM", "camShape", "cam", {four.doubles("DBLE", "ff", {-4.8e232})}),
                       four.node("XFRM", "t", {}, {four.doubles("DBLE", "ro", {-1e300})}), binaryCube(four, "s", "t")})
        << 0 << QString();
    // Found by fuzzing: tangent types of any magnitude were cast to int.
    QTest::newRow("animation tangent types far out of range")
        << four.scene({four.node("XFRM", "t"), binaryCube(four, "s", "t"),
                       four.node("PCTL", "curve", {},
                                 {four.doubles("DBLE", "tan", {1e300}), four.keys("ktv[0:1]", {{1, 0}, {24, 5}}, 24),
                                  four.doubles("DBLE", "kit[0:1]", {-3e209, 2}), four.doubles("DBLE", "kot[0]", {3e209})}),
                       four.connections({{"curve.o", "t.tx"}})})
        << 0 << QString();
    // Parent names are looked up among other nodes, so the node is not its own parent; it is
    // reported as not found, and the scene still draws with status 0.
    QTest::newRow("a node its own parent") << four.scene({four.node("XFRM", "t", "t"), binaryCube(four, "s", "t")}) << 0
                                           << "parent \"t\" of \"t\" not found";
}

void tst_PreviewBinary::malformed()
{
    QFETCH(QByteArray, file);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    const Run r = render(write(QStringLiteral("malformed.mb"), file), m_dir->path());
    // The exit status separates the two kinds of damage: 1 when the file's structure is broken, 0
    // when a part of the scene is dropped and the rest is kept.
    QVERIFY2(r.exitCode == exitCode, qPrintable(r.standardError));
    // A file that yields no geometry is drawn empty, with the one warning
    // that says so; anything else on stderr is a fault.
    const QString nothingToDraw = QLatin1String("mayapreview: ") + m_dir->filePath(QStringLiteral("malformed.mb"))
        + QLatin1String(": warning: nothing to draw: the scene holds no polygon geometry the preview can draw\n");
    // An empty message in a row stands for silence, apart from the one line about nothing to draw;
    // a non-empty one has to appear somewhere in the output.
    if (message.isEmpty())
        QVERIFY2(r.standardError.isEmpty() || r.standardError == nothingToDraw, qPrintable(r.standardError));
    else
        QVERIFY2(r.standardError.contains(message), qPrintable(r.standardError));
}

// A strip of quads, faces along x: vertices 2 per column, edges bottom
// row, top row, then the uprights; face f runs bottom f, upright f + 1,
// top f reversed, upright f reversed.
struct Strip {
    QVector<float> points;
    QVector<int> edges;
    QVector<QVector<int>> faces;
};

// With n quads there are n bottom edges, n top edges and n + 1 uprights, in this order. ~e equals
// -e - 1 and means edge e backwards. For two quads face 0 is 0, 5, ~2, ~4: vertex 0 to 2, up to 3,
// back along the top to 1 and down to 0.
Strip stripOf(int quads)
{
    Strip s;
    // The z values repeat every 3 columns below and every 5 above, so points read from the wrong
    // place do not match by chance as they would in a flat strip.
    const int columns = quads + 1;
    for (int i = 0; i < columns; ++i)
        s.points << float(i) << 0.0f << 0.5f * float(i % 3) << float(i) << 1.0f << -0.25f * float(i % 5);
    for (int i = 0; i < quads; ++i)
        s.edges << 2 * i << 2 * (i + 1);
    for (int i = 0; i < quads; ++i)
        s.edges << 2 * i + 1 << 2 * (i + 1) + 1;
    for (int i = 0; i < columns; ++i)
        s.edges << 2 * i << 2 * i + 1;
    for (int f = 0; f < quads; ++f)
        s.faces.append(QVector<int>{f, 2 * quads + f + 1, ~(quads + f), ~(2 * quads + f)});
    return s;
}

void tst_PreviewBinary::meshBlob_data()
{
    QTest::addColumn<bool>("wide");
    QTest::addColumn<int>("quads");
    QTest::addColumn<bool>("soft");
    QTest::addColumn<bool>("lastOpen");
    for (const bool wide : {false, true}) {
        // The sizes run from a single face to thousands and sit on both sides of 256, where a
        // count or index no longer fits one byte.
        for (const int quads : {1, 2, 3, 255, 256, 257, 4096}) {
            for (const bool lastOpen : {false, true}) {
                // Odd counts are soft and even ones hard, so both kinds occur in both formats
                // without doubling the rows.
                const bool soft = quads % 2 == 1;
                QTest::addRow("%s %d quads%s", wide ? "FOR8" : "FOR4", quads, lastOpen ? ", last loop open" : "")
                    << wide << quads << soft << lastOpen;
            }
        }
    }
}

// The blob's arrays land in the scene as written: points, edges with
// their hardness, one offset per closed face and none for a loop that
// never closes, and corner UVs with "none" kept as -1.
void tst_PreviewBinary::meshBlob()
{
    QFETCH(bool, wide);
    QFETCH(int, quads);
    QFETCH(bool, soft);
    QFETCH(bool, lastOpen);
    const MbWriter w(wide);
    const Strip strip = stripOf(quads);
    QVector<float> uvs;
    for (int i = 0; i < strip.points.size() / 3; ++i)
        uvs << 0.1f * float(i) << 1.0f - 0.1f * float(i);
    QVector<int> cornerUVs;
    // Every seventh corner from the fourth on has no UV. The others step through the UVs by 5, so
    // their order differs from the corners' own. One quad has 4 UVs and gives 0, 1, 2, -1.
    for (int i = 0; i < quads * 4; ++i)
        cornerUVs << (i % 7 == 3 ? -1 : (i * 5) % (strip.points.size() / 3));
    QByteArray blob = w.mesh("o", strip.points, strip.edges, strip.faces, soft, {}, uvs, cornerUVs);
    if (lastOpen) {
        // The flags' byte of the last face-edge word: past the leaf header,
        // "o\0", the attribute flags and the three counted arrays before it.
        const int at = (wide ? 16 : 8) + 3 + 4 + 4 * int(strip.points.size()) + 4 + 4 * int(strip.edges.size()) + 4
            + 4 * (quads * 4 - 1);
        // Confirms that the computed offset hits a byte with both closing bits set before it is
        // changed. If the writer's layout moved, this would fail here and not leave some other
        // byte altered.
        QCOMPARE(quint8(blob[at]) & 0x60, 0x60);
        // Clears the two bits that mark the end of a loop, so the last face's four words are
        // present but nothing closes them.
        blob[at] = char(quint8(blob[at]) & ~0x60);
    }
    const QByteArray file = w.scene({w.node("XFRM", "t"), w.node("DMSH", "s", "t", {blob})});
    MayaScene scene;
    std::string error;
    QVERIFY2(parseMayaBinary(file.constData(), size_t(file.size()), &scene, &error), error.c_str());
    // Found by name and not by position, as nodes for the header or other parts of the scene could
    // come first.
    const int node = scene.findNode("s");
    QVERIFY(node >= 0);
    QVERIFY(scene.nodes[size_t(node)].mesh);
    const MeshData &mesh = *scene.nodes[size_t(node)].mesh;

    QCOMPARE(int(mesh.points.size()), int(strip.points.size()));
    for (int i = 0; i < strip.points.size(); ++i)
        QCOMPARE(mesh.points[size_t(i)], strip.points[i]);
    QCOMPARE(int(mesh.edges.size()), int(strip.edges.size()));
    for (int i = 0; i < strip.edges.size(); ++i)
        QCOMPARE(mesh.edges[size_t(i)], strip.edges[i]);
    // One flag per edge, so half as many as there are vertex indices.
    QCOMPARE(int(mesh.edgeSoft.size()), int(strip.edges.size() / 2));
    for (uint8_t e : mesh.edgeSoft)
        QCOMPARE(e, uint8_t(soft ? 1 : 0));

    // With one quad and its loop left open no face is closed; the mesh must then still exist, with
    // a single start of 0 and no face edges.
    const int closed = lastOpen ? quads - 1 : quads;
    // One entry more than there are faces: face f owns the edges from start f up to start f + 1,
    // and the last entry is the total, 4 times the closed faces.
    QCOMPARE(int(mesh.faceStarts.size()), closed + 1);
    QCOMPARE(int(mesh.faceEdges.size()), closed * 4);
    for (int f = 0; f <= closed; ++f)
        QCOMPARE(mesh.faceStarts[size_t(f)], uint32_t(4 * f));
    for (int f = 0; f < closed; ++f) {
        // The sign is part of what is compared, so an edge stored backwards must come out negative
        // in the same form.
        for (int k = 0; k < 4; ++k)
            QCOMPARE(mesh.faceEdges[size_t(4 * f + k)], strip.faces[f][k]);
    }

    QCOMPARE(int(mesh.uvSets.size()), 1);
    const MeshUVSet &set = mesh.uvSets[0];
    QCOMPARE(int(set.uvs.size()), int(uvs.size()));
    for (int i = 0; i < uvs.size(); ++i)
        QCOMPARE(set.uvs[size_t(i)], uvs[i]);
    // All corner UVs stay, those of the unclosed loop included, so this count can exceed that of
    // the face edges by 4.
    QCOMPARE(int(set.cornerUVs.size()), int(cornerUVs.size()));
    for (int i = 0; i < cornerUVs.size(); ++i)
        QCOMPARE(set.cornerUVs[size_t(i)], cornerUVs[i]);
}

// Needs no display, as pictures are handled as QImage alone. The moc output follows because the
// test class is declared in this .cpp file.
QTEST_GUILESS_MAIN(tst_PreviewBinary)
#include "tst_previewbinary.moc"
