// UV sets, file textures and materials as the preview renderer reads and
// shades them: scenes and pictures written here, read by the real reader
// and drawn by the real renderer.

#include "mayapreview/ascii/mayaasciiparser.h"
#include "mayapreview/binary/mayabinaryreader.h"
#include "mayapreview/geometry/inlinemesh.h"
#include "mayapreview/geometry/meshtriangles.h"

#include "preview/mbwriter.h"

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
    void readsBinaryUVSets_data();
    void readsBinaryUVSets();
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

void PreviewTexturesTest::readsBinaryUVSets_data()
{
    QTest::addColumn<bool>("wide");
    QTest::addColumn<bool>("blob");
    QTest::newRow("FOR4 blob") << false << true;
    QTest::newRow("FOR8 blob") << true << true;
    QTest::newRow("FOR4 attributes") << false << false;
    QTest::newRow("FOR8 attributes") << true << false;
}

void PreviewTexturesTest::readsBinaryUVSets()
{
    QFETCH(bool, wide);
    QFETCH(bool, blob);
    const MbWriter w(wide);
    // A quad and a triangle on four vertices; the triangle's last corner
    // has no UV.
    const QVector<float> points{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    const QVector<int> edges{0, 1, 1, 2, 2, 3, 3, 0, 0, 2};
    const QVector<QVector<int>> faces{{0, 1, 2, 3}, {0, 1, ~4}};
    const QVector<float> uvs{0, 0, 1, 0, 1, 1, 0, 1, 0.5f, 0.5f};
    const QVector<int> corners{0, 1, 2, 3, 4, 2, -1};
    QList<QByteArray> attributes;
    if (blob) {
        attributes << w.mesh("o", points, edges, faces, false, {}, uvs, corners);
    } else {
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

QTEST_GUILESS_MAIN(PreviewTexturesTest)
#include "tst_previewtextures.moc"
