// Colour sets of inline meshes as the ASCII reader reads them: names,
// colours of one, three or four channels, and the colour of every face
// corner from the polyFaces "mc" items, on one thread or many.
#include "mayapreview/ascii/mayaasciiparser.h"

#include <QtTest>

using namespace MayaPreview;

namespace
{

// A row of faces: face f's corner k takes colour (f * 4 + k) of set 0;
// in set 1 only the odd faces name colours, the last corner none.
QByteArray faceRowText(int faces, bool secondSet)
{
    QByteArray s = "\tsetAttr -s " + QByteArray::number(faces) + " -ch " + QByteArray::number(faces * 4)
        + " \".fc[0:" + QByteArray::number(faces - 1) + "]\" -type \"polyFaces\"";
    for (int f = 0; f < faces; ++f) {
        s += "\n\t\tf 4 " + QByteArray::number(f * 4) + ' ' + QByteArray::number(f * 4 + 1) + ' '
            + QByteArray::number(f * 4 + 2) + ' ' + QByteArray::number(f * 4 + 3);
        s += "\n\t\tmu 0 4 0 1 2 3";
        s += "\n\t\tmc 0 4";
        for (int k = 0; k < 4; ++k)
            s += ' ' + QByteArray::number(f * 4 + k);
        if (secondSet && f % 2)
            s += "\n\t\tmc 1 4 2 1 0 -1";
    }
    return s + ";\n";
}

// The colours of set 0: colour i has channel c = (i + c) / 100.
QByteArray colorValues(int colors, int channels)
{
    QByteArray s;
    for (int i = 0; i < colors; ++i) {
        for (int c = 0; c < channels; ++c)
            s += ' ' + QByteArray::number((i + c) / 100.0);
    }
    return s;
}

} // namespace

class VertexColorsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsColorSets_data();
    void readsColorSets();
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
    text += "\tsetAttr -s " + QByteArray::number(colors) + " \"." + set + "[0]." + points + "\";\n";
    text += "\tsetAttr \"." + set + "[0]." + points + "[0:" + QByteArray::number(firstPart - 1) + "]\""
        + colorValues(firstPart, width) + ";\n";
    if (colors > firstPart) {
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
        if (!secondSet)
            continue;
        const MeshColorSet &second = mesh->colorSets[1];
        QCOMPARE(second.name, std::string("second"));
        QCOMPARE(second.channels, 4);
        QCOMPARE(second.colors, (std::vector<float>{1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1}));
        QCOMPARE(second.cornerColors.size(), mesh->faceEdges.size());
        const int oddCorners[4] = {2, 1, 0, -1};
        for (int k = 0; k < faces * 4; ++k)
            QCOMPARE(second.cornerColors[size_t(k)], (k / 4) % 2 ? oddCorners[k % 4] : -1);
    }
}

QTEST_GUILESS_MAIN(VertexColorsTest)
#include "tst_vertexcolors.moc"
