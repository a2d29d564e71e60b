// UV sets, file textures and materials as the preview renderer reads and
// shades them: scenes and pictures written here, read by the real reader
// and drawn by the real renderer.

#include "mayapreview/ascii/mayaasciiparser.h"
#include "mayapreview/geometry/inlinemesh.h"
#include "mayapreview/geometry/meshtriangles.h"

#include <QtTest>

using namespace MayaPreview;

namespace
{

// A row of faces, UV indices numbered from the face: face f's corner k
// takes UV (f * 4 + k) in set 0, and in set 1 only the odd faces have UVs.
QByteArray faceRowText(int faces, bool secondSet)
{
    QByteArray s = "\tsetAttr -s " + QByteArray::number(faces) + " -ch " + QByteArray::number(faces * 4)
        + " \".fc[0:" + QByteArray::number(faces - 1) + "]\" -type \"polyFaces\"";
    for (int f = 0; f < faces; ++f) {
        s += "\n\t\tf 4 " + QByteArray::number(f * 4) + ' ' + QByteArray::number(f * 4 + 1) + ' '
            + QByteArray::number(f * 4 + 2) + ' ' + QByteArray::number(f * 4 + 3);
        s += "\n\t\tmu 0 4";
        for (int k = 0; k < 4; ++k)
            s += ' ' + QByteArray::number(f * 4 + k);
        if (secondSet && f % 2)
            s += "\n\t\tmu 1 4 3 2 1 0";
    }
    return s + ";\n";
}

} // namespace

class PreviewTexturesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsUVSets_data();
    void readsUVSets();
};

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
    text += "\tsetAttr \"." + set + "[0]." + points + "[4]\" -type \"float2\" 0.25 0.75;\n";
    if (secondSet) {
        text += "\tsetAttr \"." + set + "[1]." + name + "\" -type \"string\" \"second\";\n";
        text += "\tsetAttr -s 2 \"." + set + "[1]." + points + "[2:3]\" -type \"float2\" 1 1 0.5 0.5;\n";
    }
    text += faceRowText(faces, secondSet) + "setAttr \".v\" 1;\n";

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
        QCOMPARE(first.cornerUVs.size(), mesh->faceEdges.size());
        for (int k = 0; k < faces * 4; ++k)
            QCOMPARE(first.cornerUVs[size_t(k)], k);
        if (!secondSet)
            continue;
        const MeshUVSet &second = mesh->uvSets[1];
        QCOMPARE(second.name, std::string("second"));
        // Elements before the first written are zero.
        QCOMPARE(second.uvs, (std::vector<float>{0, 0, 0, 0, 1, 1, 0.5f, 0.5f}));
        QCOMPARE(second.cornerUVs.size(), mesh->faceEdges.size());
        for (int k = 0; k < faces * 4; ++k)
            QCOMPARE(second.cornerUVs[size_t(k)], (k / 4) % 2 ? 3 - k % 4 : -1);
    }
}

QTEST_GUILESS_MAIN(PreviewTexturesTest)
#include "tst_previewtextures.moc"
