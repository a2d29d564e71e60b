// Colour sets of inline meshes as the ASCII reader reads them: names,
// colours of one, three or four channels, and the colour of every face
// corner from the polyFaces "mc" items, on one thread or many.
#include "common/testsupport.h"
#include "mayapreview/ascii/mayaasciiparser.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QVector3D>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using namespace MayaPreview;

namespace
{

// A row of faces: face f's corner k takes colour (f * 4 + k) of set 0;
// in set 1 only the odd faces name colours, the last corner none.
QByteArray faceRowText(int faces, bool secondSet)
{
    // The count after -ch is the total of corners, four a face. Face f names edges 4f to 4f + 3 of
    // its own, so two faces give "-s 2 -ch 8" and the range [0:1]; the text declares no vertices
    // or edges itself.
    QByteArray s = "\tsetAttr -s " + QByteArray::number(faces) + " -ch " + QByteArray::number(faces * 4)
        + " \".fc[0:" + QByteArray::number(faces - 1) + "]\" -type \"polyFaces\"";
    for (int f = 0; f < faces; ++f) {
        s += "\n\t\tf 4 " + QByteArray::number(f * 4) + ' ' + QByteArray::number(f * 4 + 1) + ' '
            + QByteArray::number(f * 4 + 2) + ' ' + QByteArray::number(f * 4 + 3);
        // The corners of a face take UVs 0 to 3 in order, which is why readsColorSets() expects
        // the last corner UV to be 3.
        s += "\n\t\tmu 0 4 0 1 2 3";
        s += "\n\t\tmc 0 4";
        for (int k = 0; k < 4; ++k)
            s += ' ' + QByteArray::number(f * 4 + k);
        // Even faces get no item for set 1, so the reader has to fill their corners with -1
        // itself; the -1 written here for an odd face's last corner must come out the same.
        if (secondSet && f % 2)
            s += "\n\t\tmc 1 4 2 1 0 -1";
    }
    return s + ";\n";
}

// The colours of set 0: colour i has channel c = (i + c) / 100.
QByteArray colorValues(int colors, int channels)
{
    // Values start with a blank so the result can follow an attribute name directly. A shorter
    // list is a byte prefix of a longer one, which readsColorSets() relies on to cut it. The
    // default six significant digits are enough for the largest value used, (120003 + 2) / 100 =
    // 1200.05; values of 10000 and more would be rounded.
    QByteArray s;
    for (int i = 0; i < colors; ++i) {
        for (int c = 0; c < channels; ++c)
            s += ' ' + QByteArray::number((i + c) / 100.0);
    }
    return s;
}

// The camera is orthographic and 20 units wide, so a unit is 10 pixels: the row from x = -8 to 8
// fills columns 20 to 179, and y = -3 to 3 fills rows 20 to 79. The pixel formulas in
// drawsVertexColors() depend on this ratio.
const int Width = 200;
const int Height = 100;

// The colour of face f of n in colour set 0 and 1, and the colour set 0
// and 1 give the vertices at x across the row: lines in x, so that any
// cut of a face into triangles blends them to the same colour.
QVector3D faceColor(int set, int f, int n)
{
    // t stays strictly between 0 and 1 and differs from face to face: two faces get 1/3 and 2/3, a
    // single face 1/2. A colour taken from a neighbour or from the other set therefore shows.
    const float t = float(f + 1) / float(n + 1);
    return set == 0 ? QVector3D(t, 0.3f, 1.0f - t) : QVector3D(0.9f, 1.0f - t, 0.5f * t);
}

QVector3D gradientColor(int set, double x)
{
    const float t = float((x + 8.0) / 16.0);
    return set == 0 ? QVector3D(0.2f + 0.6f * t, 0.5f, 0.9f - 0.8f * t) : QVector3D(0.7f, 0.1f + 0.8f * t, 0.3f);
}

// A row of n quads from x = -8 to 8, y = -3 to 3, facing the camera; two
// colour sets, "mc" items naming a colour per face (gradient false) or
// per column of vertices. Soft edges light it per vertex.
QByteArray coloredRow(int n, bool gradient, bool smooth, int channels)
{
    QByteArray s = "createNode transform -n \"row\";\ncreateNode mesh -n \"rowShape\" -p \"row\";\n";
    // Vertices 0 to n are the bottom row and n + 1 to 2n + 1 the top one, both from left to right;
    // the edges and faces below count on this numbering.
    s += "\tsetAttr -s " + QByteArray::number(2 * (n + 1)) + " \".vt[0:" + QByteArray::number(2 * n + 1) + "]\"";
    for (int top = 0; top < 2; ++top) {
        for (int i = 0; i <= n; ++i)
            s += ' ' + QByteArray::number(-8.0 + 16.0 * i / n) + (top ? " 3 0" : " -3 0");
    }
    const QByteArray soft = smooth ? " 1" : " 0";
    // Edges come in three runs: 0 to n - 1 along the bottom, n to 2n - 1 along the top, and 2n to
    // 3n the uprights, n + 1 of them because neighbours share one. The third number of an edge is
    // its soft flag.
    s += ";\n\tsetAttr -s " + QByteArray::number(3 * n + 1) + " \".ed[0:" + QByteArray::number(3 * n) + "]\"";
    for (int i = 0; i < n; ++i)
        s += ' ' + QByteArray::number(i) + ' ' + QByteArray::number(i + 1) + soft;
    for (int i = 0; i < n; ++i)
        s += ' ' + QByteArray::number(n + 1 + i) + ' ' + QByteArray::number(n + 2 + i) + soft;
    for (int i = 0; i <= n; ++i)
        s += ' ' + QByteArray::number(i) + ' ' + QByteArray::number(n + 1 + i) + soft;
    s += ";\n";
    const int colors = gradient ? n + 1 : n;
    for (int set = 0; set < 2; ++set) {
        const QByteArray k = QByteArray::number(set);
        s += "\tsetAttr \".clst[" + k + "].clsn\" -type \"string\" \"set" + k + "\";\n";
        if (channels != 4)
            s += "\tsetAttr \".clst[" + k + "].rprt\" " + QByteArray::number(channels) + ";\n";
        s += "\tsetAttr -s " + QByteArray::number(colors) + " \".clst[" + k + "].clsp[0:" + QByteArray::number(colors - 1)
            + "]\"";
        for (int c = 0; c < colors; ++c) {
            const QVector3D v = gradient ? gradientColor(set, -8.0 + 16.0 * c / n) : faceColor(set, c, n);
            s += ' ' + QByteArray::number(v.x()) + ' ' + QByteArray::number(v.y()) + ' ' + QByteArray::number(v.z());
            if (channels == 4)
                s += " 1";
        }
        s += ";\n";
    }
    s += "\tsetAttr -s " + QByteArray::number(n) + " \".fc[0:" + QByteArray::number(n - 1) + "]\" -type \"polyFaces\"";
    for (int f = 0; f < n; ++f) {
        // Walks bottom, right, top, left, counter-clockwise as seen from +z, which makes the face
        // point at the camera. Maya writes an edge walked backwards as -(e + 1), which is ~e: for
        // n = 2, face 0 is "f 4 0 5 -3 -5".
        s += "\n\t\tf 4 " + QByteArray::number(f) + ' ' + QByteArray::number(2 * n + f + 1) + ' '
            + QByteArray::number(~(n + f)) + ' ' + QByteArray::number(~(2 * n + f));
        for (int set = 0; set < 2; ++set) {
            // Corners follow the edge walk: bottom left, bottom right, top right, top left. The
            // right-hand pair takes b, the next column's colour in a gradient; otherwise a and b
            // are equal and the face has one colour.
            const QByteArray a = QByteArray::number(f), b = QByteArray::number(gradient ? f + 1 : f);
            s += "\n\t\tmc " + QByteArray::number(set) + " 4 " + a + ' ' + b + ' ' + b + ' ' + a;
        }
    }
    return s + ";\n";
}

} // namespace

class VertexColorsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsColorSets_data();
    void readsColorSets();
    void drawsVertexColors_data();
    void drawsVertexColors();
};

void VertexColorsTest::readsColorSets_data()
{
    QTest::addColumn<int>("faces");
    QTest::addColumn<int>("channels"); // 0: none written, Maya's RGBA
    QTest::addColumn<bool>("secondSet");
    QTest::addColumn<bool>("longNames");
    QTest::newRow("one face, RGBA by default") << 1 << 0 << false << false;
    QTest::newRow("two faces, RGB, two sets") << 2 << 3 << true << false;
    QTest::newRow("three faces, alpha") << 3 << 1 << false << false;
    QTest::newRow("long names, RGBA") << 3 << 4 << true << true;
    // Statements of more than ParallelStatementBytes are read in chunks.
    QTest::newRow("chunked, one set") << 30000 << 4 << false << false;
    // The last of 30001 faces has index 30000, an even one without an item for set 1, so the
    // corner list must be filled up past the last item read.
    QTest::newRow("chunked, two sets") << 30001 << 3 << true << false;
}

void VertexColorsTest::readsColorSets()
{
    QFETCH(int, faces);
    QFETCH(int, channels);
    QFETCH(bool, secondSet);
    QFETCH(bool, longNames);
    const QByteArray set = longNames ? "colorSet" : "clst", name = longNames ? "colorName" : "clsn",
                     points = longNames ? "colorSetPoints" : "clsp", representation = longNames ? "representation" : "rprt";
    const int colors = faces * 4, width = channels == 0 ? 4 : channels;
    QByteArray text = "//Maya ASCII 2024 scene\ncreateNode transform -n \"t\";\ncreateNode mesh -n \"s\" -p \"t\";\n";
    text += "\tsetAttr \".uvst[0].uvsn\" -type \"string\" \"map1\";\n";
    text += "\tsetAttr -s 4 \".uvst[0].uvsp[0:3]\" -type \"float2\" 0 0 1 0 1 1 0 1;\n";
    text += "\tsetAttr \".dcol\" yes;\n\tsetAttr \".ccls\" -type \"string\" \"tint\";\n";
    text += "\tsetAttr \"." + set + "[0]." + name + "\" -type \"string\" \"tint\";\n";
    if (channels > 0)
        text += "\tsetAttr \"." + set + "[0]." + representation + "\" " + QByteArray::number(channels) + ";\n";
    // Written in two statements, as Maya cuts long lists.
    const int firstPart = std::max(1, colors / 2);
    // This statement carries just the size; the values follow in two ranges. One face has 4
    // colours, cut into [0:1] and [2:3].
    text += "\tsetAttr -s " + QByteArray::number(colors) + " \"." + set + "[0]." + points + "\";\n";
    text += "\tsetAttr \"." + set + "[0]." + points + "[0:" + QByteArray::number(firstPart - 1) + "]\""
        + colorValues(firstPart, width) + ";\n";
    if (colors > firstPart) {
        // Drops the bytes of the first part from the full list, so the rest goes on at colour
        // firstPart with its leading blank.
        QByteArray rest = colorValues(colors, width).mid(colorValues(firstPart, width).size());
        text += "\tsetAttr \"." + set + "[0]." + points + "[" + QByteArray::number(firstPart) + ":"
            + QByteArray::number(colors - 1) + "]\"" + rest + ";\n";
    }
    if (secondSet) {
        text += "\tsetAttr \"." + set + "[1]." + name + "\" -type \"string\" \"second\";\n";
        text += "\tsetAttr -s 3 \"." + set + "[1]." + points + "[0:2]\" 1 0 0 1 0 1 0 1 0 0 1 1;\n";
    }
    text += faceRowText(faces, secondSet);

    for (unsigned threads : {1u, 8u}) {
        MayaScene scene;
        std::string error;
        QVERIFY2(parseMayaAscii(text.constData(), size_t(text.size()), &scene, &error, threads), error.c_str());
        const int node = scene.findNode("s");
        QVERIFY(node >= 0);
        const SceneNode &shape = scene.nodes[size_t(node)];
        const MeshData *mesh = shape.mesh.get();
        QVERIFY(mesh);
        QCOMPARE(mesh->faceEdges.size(), size_t(faces) * 4);
        QCOMPARE(mesh->colorSets.size(), size_t(secondSet ? 2 : 1));
        const AttributeValue *current = shape.attribute("ccls");
        QVERIFY(current && current->isText);
        QCOMPARE(current->text, std::string("tint"));
        const MeshColorSet &first = mesh->colorSets[0];
        QCOMPARE(first.name, std::string("tint"));
        QCOMPARE(first.channels, width);
        QCOMPARE(first.colors.size(), size_t(colors * width));
        // Samples about a hundred colours when the list is long, 120000 colours giving a step of
        // 1237, and checks them all when there are fewer than 194. Colours lie flat, channel c of
        // colour i at i * width + c.
        for (int i = 0; i < colors; i += std::max(1, colors / 97)) {
            for (int c = 0; c < width; ++c)
                QCOMPARE(first.colors[size_t(i * width + c)], float((i + c) / 100.0));
        }
        QCOMPARE(first.cornerColors.size(), mesh->faceEdges.size());
        for (int k = 0; k < faces * 4; ++k)
            QCOMPARE(first.cornerColors[size_t(k)], k);
        // The UVs of the same faces are read beside the colours.
        QCOMPARE(mesh->uvSets.size(), size_t(1));
        QCOMPARE(mesh->uvSets[0].cornerUVs.size(), mesh->faceEdges.size());
        QCOMPARE(mesh->uvSets[0].cornerUVs.back(), 3);
        // Goes on rather than returns, so the pass with eight threads still runs.
        if (!secondSet)
            continue;
        const MeshColorSet &second = mesh->colorSets[1];
        QCOMPARE(second.name, std::string("second"));
        QCOMPARE(second.channels, 4);
        QCOMPARE(second.colors, (std::vector<float>{1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1}));
        QCOMPARE(second.cornerColors.size(), mesh->faceEdges.size());
        const int oddCorners[4] = {2, 1, 0, -1};
        // Corner 5 is corner 1 of face 1 and expects 1; corner 2 belongs to face 0 and expects -1.
        for (int k = 0; k < faces * 4; ++k)
            QCOMPARE(second.cornerColors[size_t(k)], (k / 4) % 2 ? oddCorners[k % 4] : -1);
    }
}

void VertexColorsTest::drawsVertexColors_data()
{
    QTest::addColumn<int>("faces");
    QTest::addColumn<bool>("gradient");
    QTest::addColumn<bool>("smooth");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("set"); // the colour set feeding the node; -1: no node colours the shader
    QTest::addColumn<double>("diffuse");
    for (const int faces : {1, 2, 5}) {
        for (const bool smooth : {false, true}) {
            QTest::addRow("%d faces, a colour each, %s", faces, smooth ? "smooth" : "flat")
                << faces << false << smooth << 4 << 0 << 0.8;
            QTest::addRow("%d faces, a gradient, %s", faces, smooth ? "smooth" : "flat")
                << faces << true << smooth << 4 << 0 << 0.8;
        }
    }
    QTest::newRow("second set, RGB") << 3 << false << false << 3 << 1 << 0.6;
    QTest::newRow("second set, RGB, gradient, smooth") << 4 << true << true << 3 << 1 << 1.0;
    // The mesh still has both colour sets here; without a node reading them the lambert's own
    // colour must show.
    QTest::newRow("no vertex colour node: the shader's colour") << 2 << false << false << 4 << -1 << 0.8;
}

// A mentalrayVertexColors node fed by a colour set of the mesh colours the
// lambert it feeds: the set's colour times the diffuse weight, lit head on
// by a directional light of intensity 1.
void VertexColorsTest::drawsVertexColors()
{
    QFETCH(int, faces);
    QFETCH(bool, gradient);
    QFETCH(bool, smooth);
    QFETCH(int, channels);
    QFETCH(int, set);
    QFETCH(double, diffuse);
    const QVector3D shaderColor(0.3f, 0.6f, 0.9f);
    QByteArray scene = "//Maya ASCII 2024 scene\n"
                       "createNode transform -n \"cam\";\n\tsetAttr \".t\" -type \"double3\" 0 0 10 ;\n"
                       "createNode camera -n \"camShape\" -p \"cam\";\n\tsetAttr \".o\" yes;\n\tsetAttr \".ow\" 20;\n"
        + coloredRow(faces, gradient, smooth, channels)
        + "createNode lambert -n \"mat\";\n\tsetAttr \".c\" -type \"float3\" 0.3 0.6 0.9 ;\n\tsetAttr \".dc\" "
        + QByteArray::number(diffuse) + ";\ncreateNode shadingEngine -n \"sg\";\nconnectAttr \"mat.oc\" \"sg.ss\";\n"
        + "connectAttr \"rowShape.iog\" \"sg.dsm\" -na;\n"
        + "createNode transform -n \"l\";\ncreateNode directionalLight -n \"lShape\" -p \"l\";\n";
    // The connection starts at the name of the set, clsn, not at its colours; the index in clst
    // decides which set is drawn.
    if (set >= 0)
        scene += "createNode mentalrayVertexColors -n \"vc\";\nconnectAttr \"vc.oc\" \"mat.c\";\n"
                 "connectAttr \"rowShape.clst[" + QByteArray::number(set) + "].clsn\" \"vc.cpvs[0]\";\n";
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("colors.ma"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(scene);
    file.close();
    QString errors;
    const QImage image = TestSupport::renderPreview(path, dir.path(), QSize(Width, Height), &errors);
    QVERIFY2(!image.isNull(), qPrintable(errors));
    QCOMPARE(image.size(), QSize(Width, Height));
    // Points a quarter and three quarters across each face, half way up
    // and near the top: pixel (px, py) sees world
    // ((px + 0.5) / 10 - 10, 5 - (py + 0.5) / 10).
    const double faceWidth = 16.0 / faces;
    for (int f = 0; f < faces; ++f) {
        for (const double across : {0.25, 0.75}) {
            for (const int py : {50, 25}) {
                // Turns a world x into a column, 10 pixels a unit from x = -10: for two faces,
                // face 1 at a quarter is x = 2, column 120. At half height the two points lie on
                // either side of a quad's diagonal, so both of its triangles are seen.
                const int px = int(std::floor((-8.0 + faceWidth * (f + across) + 10.0) * 10.0));
                // Goes back from the whole column to the centre of that pixel, 2.05 for column
                // 120, since the gradient is sampled there and not at the point asked for.
                const double x = (px + 0.5) / 10.0 - 10.0;
                const QVector3D c = set < 0 ? shaderColor : gradient ? gradientColor(set, x) : faceColor(set, f, faces);
                const auto channel = [diffuse](float v) {
                    // Rounds to the nearest of 256 levels without any gamma step: 0.3 at diffuse
                    // 0.8 gives 61.2 and so 61.
                    return int(std::clamp(double(v) * diffuse, 0.0, 1.0) * 255.0 + 0.5);
                };
                const QColor expected(channel(c.x()), channel(c.y()), channel(c.z()));
                const QColor got = image.pixelColor(px, py);
                // One level of difference is allowed for rounding; alpha must be exactly 255, so a
                // pixel the row fails to cover opaquely is caught.
                QVERIFY2(std::abs(got.red() - expected.red()) <= 1 && std::abs(got.green() - expected.green()) <= 1
                             && std::abs(got.blue() - expected.blue()) <= 1 && got.alpha() == 255,
                         qPrintable(QStringLiteral("face %1, pixel (%2, %3): got %4, expected %5")
                                        .arg(f).arg(px).arg(py).arg(got.name(), expected.name())));
            }
        }
    }
}

// QImage needs no GUI application, so the test runs without a display. The moc output is included
// below because the class is declared in a .cpp file.
QTEST_GUILESS_MAIN(VertexColorsTest)
#include "tst_vertexcolors.moc"
