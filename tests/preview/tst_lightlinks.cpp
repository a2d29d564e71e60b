// Light links as the preview renderer follows them: scenes written here,
// drawn by the real mayapreview program, their pixels compared with the
// light each object takes by Maya's rules.
#include "common/testsupport.h"
#include "mayapreview/ascii/mayaasciiparser.h"
#include "mayapreview/binary/mayabinaryreader.h"
#include "mayapreview/scene/attributenames.h"
#include "preview/mbwriter.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using namespace MayaPreview;

namespace
{

// At 200 by 100 pixels over a view 20 units wide, one unit is 10 pixels and the view is 10 units
// high. pixelOf has these figures written into it, so a new size here needs new factors there.
const int Width = 200;
const int Height = 100;
// Both stay under 1 so that no channel clamps, and they differ so that the two lights cannot be
// taken for each other. Times 255 they land on halves, 178.5 and 229.5, which litColor rounds to
// 179 and 230.
const double RedIntensity = 0.7;
const double BlueIntensity = 0.9;

// An orthographic camera at z = 10 looking down -Z, 20 units wide: pixel
// (px, py) sees world ((px + 0.5) / 10 - 10, 5 - (py + 0.5) / 10).
const QByteArray OrthoCamera = "createNode transform -n \"cam\";\n\tsetAttr \".t\" -type \"double3\" 0 0 10 ;\n"
                               "createNode camera -n \"camShape\" -p \"cam\";\n\tsetAttr \".o\" yes;\n"
                               "\tsetAttr \".ow\" 20;\n";

// Inverse of the mapping above: (-7.5, 2.5) gives (25, 25) and (5, 0) gives (150, 50). A point on
// the border of two pixels goes to the right or lower one.
QPoint pixelOf(double x, double y)
{
    return QPoint(int(std::floor((x + 10.0) * 10.0)), int(std::floor((5.0 - y) * 10.0)));
}

// A square 6 units wide facing the camera, centred at (x, 0), white
// with diffuse 1 in its own shading group; soft edges light it per vertex.
QByteArray square(const QByteArray &name, double x, bool smooth)
{
    // The third number of each edge triple: 1 marks a soft edge, 0 a hard one.
    const QByteArray hard = smooth ? "1" : "0";
    // The upper-cased name makes the shading group, so square a sits in sgA and b in sgB, names
    // the link rows rely on. The shader white has to be created earlier in the text. The squares
    // span -8 to -2 and 2 to 8, so both fit the view without touching.
    return "createNode transform -n \"" + name + "\";\n\tsetAttr \".t\" -type \"double3\" " + QByteArray::number(x)
        + " 0 0 ;\ncreateNode mesh -n \"" + name + "Shape\" -p \"" + name + "\";\n"
        + "\tsetAttr -s 4 \".vt[0:3]\" -3 -3 0 3 -3 0 3 3 0 -3 3 0;\n"
        + "\tsetAttr -s 4 \".ed[0:3]\" 0 1 " + hard + " 1 2 " + hard + " 2 3 " + hard + " 3 0 " + hard + ";\n"
        + "\tsetAttr -s 1 \".fc[0]\" -type \"polyFaces\" f 4 0 1 2 3;\n"
        + "createNode shadingEngine -n \"sg" + name.toUpper() + "\";\n"
        + "connectAttr \"white.oc\" \"sg" + name.toUpper() + ".ss\";\n"
        + "connectAttr \"" + name + "Shape.iog\" \"sg" + name.toUpper() + ".dsm\" -na;\n";
}

// A directional light straight down -Z, onto the squares.
QByteArray light(const QByteArray &name, const QByteArray &color, double intensity)
{
    // The transform gets no rotation, which leaves a Maya directional light shining along -Z.
    // Transform and shape have separate names, such as blue and blueShape, because rows link
    // either of them.
    return "createNode transform -n \"" + name + "\";\ncreateNode directionalLight -n \"" + name + "Shape\" -p \""
        + name + "\";\n\tsetAttr \".cl\" -type \"float3\" " + color + " ;\n\tsetAttr \".in\" "
        + QByteArray::number(intensity) + ";\n";
}

// Base scene of lightsOfObjects, with neither a linker nor any set membership. white comes before
// the squares that connect to it. Pure red and pure blue light on white keep the two lights in
// separate channels, so one pixel tells which of them reached it.
QByteArray twoSquaresTwoLights(bool smooth)
{
    return "//Maya ASCII 2024 scene\n" + OrthoCamera
        + "createNode lambert -n \"white\";\n\tsetAttr \".c\" -type \"float3\" 1 1 1 ;\n\tsetAttr \".dc\" 1;\n"
        + square("a", -5.0, smooth) + square("b", 5.0, smooth) + light("red", "1 0 0", RedIntensity)
        + light("blue", "0 0 1", BlueIntensity);
}

// What every scene Maya saves holds: the light linker, which links the
// default shading group to the default light set.
const QByteArray Linker = "createNode lightLinker -s -n \"lightLinker1\";\n"
                          "relationship \"link\" \":lightLinker1\" \":initialShadingGroup.message\" "
                          "\":defaultLightSet.message\";\n";

// A white surface of diffuse 1 facing a directional light shining
// straight at it takes the light's colour times its intensity.
QColor litColor(bool red, bool blue)
{
    const auto channel = [](double v) { return int(std::clamp(v, 0.0, 1.0) * 255.0 + 0.5); };
    return QColor(channel(red ? RedIntensity : 0.0), 0, channel(blue ? BlueIntensity : 0.0));
}

QString describe(const char *what, const QColor &got, const QColor &expected)
{
    return QStringLiteral("%1: got %2, expected %3").arg(QLatin1String(what), got.name(), expected.name());
}

} // namespace

// lightsOfObjects runs the whole path, from scene text on disk through the renderer to pixels.
// readsRelationships stays in this process and compares what the ASCII and binary readers make of
// one relationship, so a failure there points at reading rather than at lighting.
class LightLinksTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lightsOfObjects_data();
    void lightsOfObjects();
    void readsRelationships_data();
    void readsRelationships();
};

void LightLinksTest::lightsOfObjects_data()
{
    QTest::addColumn<QByteArray>("links");
    QTest::addColumn<bool>("linker");
    QTest::addColumn<bool>("redByDefault"); // in defaultLightSet
    QTest::addColumn<bool>("blueByDefault");
    // Which light lights which square by Maya's rules.
    QTest::addColumn<bool>("aRed");
    QTest::addColumn<bool>("aBlue");
    QTest::addColumn<bool>("bRed");
    QTest::addColumn<bool>("bBlue");
    QTest::addColumn<bool>("smooth");

    // Both statements name the object first and the light second. A link adds a light to those the
    // object has from defaultLightSet, an ignore takes one away.
    const QByteArray linkABlue = "relationship \"link\" \":lightLinker1\" \"a.message\" \"blue.message\";\n";
    const QByteArray ignoreARed = "relationship \"ignore\" \":lightLinker1\" \"a.message\" \"red.message\";\n";
    // These five cases run flat and smooth, ten rows in all; the rows after the loop are flat.
    for (const bool smooth : {false, true}) {
        const char *shading = smooth ? "smooth" : "flat";
        // The set flags are false here, yet all is lit: with no linker in the scene, membership in
        // defaultLightSet does not count.
        QTest::addRow("no light linker: every light lights everything, %s", shading)
            << QByteArray() << false << false << false << true << true << true << true << smooth;
        QTest::addRow("both in defaultLightSet, %s", shading)
            << QByteArray() << true << true << true << true << true << true << true << smooth;
        QTest::addRow("neither in defaultLightSet nor linked: unlit, %s", shading)
            << QByteArray() << true << false << false << false << false << false << false << smooth;
        QTest::addRow("blue linked to a's transform, %s", shading)
            << linkABlue << true << true << false << true << true << true << false << smooth;
        QTest::addRow("red ignored by a's transform, %s", shading)
            << ignoreARed << true << true << true << false << true << true << true << smooth;
    }
    // The plain state that many rows below start from: red in the set, blue out of it, so blue
    // shows up just where a row links it.
    QTest::newRow("blue off by default")
        << QByteArray() << true << true << false << true << false << true << false << false;
    // A link can also be a pair of connections to one element of lnk, the light to llnk and the
    // object to olnk. The shared index pairs them, and it need not start at 0.
    QTest::newRow("blue's shape linked to b's shape by connections")
        << QByteArray("connectAttr \"blueShape.msg\" \"lightLinker1.lnk[3].llnk\";\n"
                      "connectAttr \"bShape.msg\" \"lightLinker1.lnk[3].olnk\";\n")
        << true << true << false << true << false << true << true << false;
    QTest::newRow("long names link blue to b")
        << QByteArray("connectAttr \"blue.message\" \"lightLinker1.link[7].light\";\n"
                      "connectAttr \"b.message\" \"lightLinker1.link[7].object\";\n")
        << true << true << false << true << false << true << true << false;
    // Half a pair: a light with no object must change nothing, so the result equals that of blue
    // off by default.
    QTest::newRow("link with only its light plug")
        << QByteArray("connectAttr \"blue.msg\" \"lightLinker1.lnk[5].llnk\";\n")
        << true << true << false << true << false << true << false << false;
    // Entries of ign name their light child lllk, where those of lnk use llnk.
    QTest::newRow("blue's shape ignored by b's shape by connections")
        << QByteArray("connectAttr \"blueShape.msg\" \"lightLinker1.ign[0].lllk\";\n"
                      "connectAttr \"bShape.msg\" \"lightLinker1.ign[0].olnk\";\n")
        << true << true << true << true << true << true << false << false;
    QTest::newRow("blue linked to b's shading group")
        << QByteArray("relationship \"link\" \":lightLinker1\" \"sgB.message\" \"blueShape.message\";\n")
        << true << true << false << true << false << true << true << false;
    // Neither light is in defaultLightSet, so a is lit through the set alone and b stays black.
    // One member is a transform, the other a shape.
    QTest::newRow("a light set of both linked to a")
        << QByteArray("createNode objectSet -n \"rig\";\nconnectAttr \"red.iog\" \"rig.dsm\" -na;\n"
                      "connectAttr \"blueShape.iog\" \"rig.dsm\" -na;\n"
                      "relationship \"link\" \":lightLinker1\" \"a.message\" \"rig.message\";\n")
        << true << false << false << true << true << false << false << false;
    QTest::newRow("an object set of both linked to blue")
        << QByteArray("createNode objectSet -n \"both\";\nconnectAttr \"a.iog\" \"both.dsm\" -na;\n"
                      "connectAttr \"bShape.iog\" \"both.dsm\" -na;\n"
                      "relationship \"link\" \":lightLinker1\" \"both.message\" \"blue.message\";\n")
        << true << true << false << true << true << true << true << false;
    // Two steps to follow: outer holds inner by way of dnsm, and inner holds blue.
    QTest::newRow("a set in a set linked to b")
        << QByteArray("createNode objectSet -n \"inner\";\ncreateNode objectSet -n \"outer\";\n"
                      "connectAttr \"blue.iog\" \"inner.dsm\" -na;\nconnectAttr \"inner.msg\" \"outer.dnsm\" -na;\n"
                      "relationship \"link\" \":lightLinker1\" \"b.message\" \"outer.message\";\n")
        << true << true << false << true << false << true << true << false;
    // Ignoring a set takes off each light in it, and doing so on sgA reaches the mesh in that
    // group: a turns black while b keeps both.
    QTest::newRow("a's shading group ignores the default light set")
        << QByteArray("relationship \"ignore\" \":lightLinker1\" \"sgA.message\" \":defaultLightSet.message\";\n")
        << true << true << true << false << false << true << true << false;
    QTest::newRow("shadow links light nothing")
        << QByteArray("relationship \"shadowLink\" \":lightLinker1\" \"b.message\" \"blue.message\";\n")
        << true << true << false << true << false << true << false << false;
    // The link alone would light a blue; the ignore after it cancels that, leaving a with red from
    // the set.
    QTest::newRow("an ignore wins over a link")
        << linkABlue + "relationship \"ignore\" \":lightLinker1\" \"a.message\" \"blue.message\";\n" << true << true
        << false << true << false << true << false << false;
    QTest::newRow("a second light linker counts too")
        << QByteArray("createNode lightLinker -n \"lightLinker2\";\n"
                      "relationship \"link\" \":lightLinker2\" \"b.message\" \"blue.message\";\n")
        << true << true << false << true << false << true << true << false;
    QTest::newRow("each square its own light")
        << linkABlue + "relationship \"ignore\" \":lightLinker1\" \"a.message\" \"red.message\";\n" << true << true
        << false << false << true << true << false << false;
}

void LightLinksTest::lightsOfObjects()
{
    QFETCH(QByteArray, links);
    QFETCH(bool, linker);
    QFETCH(bool, redByDefault);
    QFETCH(bool, blueByDefault);
    QFETCH(bool, aRed);
    QFETCH(bool, aBlue);
    QFETCH(bool, bRed);
    QFETCH(bool, bBlue);
    QFETCH(bool, smooth);
    // Order matters in the text: squares, lights and linker are created before the links that name
    // them.
    QByteArray scene = twoSquaresTwoLights(smooth);
    if (linker)
        scene += Linker;
    if (redByDefault)
        scene += "connectAttr \"red.iog\" \":defaultLightSet.dsm\" -na;\n";
    if (blueByDefault)
        scene += "connectAttr \"blue.iog\" \":defaultLightSet.dsm\" -na;\n";
    scene += links;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("links.ma"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(scene);
    // The renderer is another process, so the buffered bytes have to be on disk before it starts.
    file.close();
    QString errors;
    const QImage image = TestSupport::renderPreview(path, dir.path(), QSize(Width, Height), &errors);
    QVERIFY2(!image.isNull(), qPrintable(errors));
    QCOMPARE(image.size(), QSize(Width, Height));
    // The middle of each square and a point near its corner.
    const struct {
        const char *what;
        // The corner points lie 2.5 units from the centre of a square that reaches 3, clear of its
        // border. They show whether lighting per vertex agrees with the middle.
        QPointF at;
        bool red, blue;
    } checks[] = {{"a's middle", {-5.0, 0.0}, aRed, aBlue},
                  {"a's corner", {-7.5, 2.5}, aRed, aBlue},
                  {"b's middle", {5.0, 0.0}, bRed, bBlue},
                  {"b's corner", {7.5, -2.5}, bRed, bBlue}};
    for (const auto &c : checks) {
        const QPoint p = pixelOf(c.at.x(), c.at.y());
        const QColor got = image.pixelColor(p);
        const QColor expected = litColor(c.red, c.blue);
        // An unlit square is expected black, so its alpha is what shows that the square was drawn
        // there at all.
        QCOMPARE(got.alpha(), 255);
        // One level of slack, since 178.5 and 229.5 may be rounded either way.
        QVERIFY2(std::abs(got.red() - expected.red()) <= 1 && std::abs(got.green() - expected.green()) <= 1
                     && std::abs(got.blue() - expected.blue()) <= 1,
                 qPrintable(describe(c.what, got, expected)));
    }
}

void LightLinksTest::readsRelationships_data()
{
    QTest::addColumn<bool>("wide"); // FOR8 rather than FOR4
    QTest::addColumn<int>("plugs");
    for (const bool wide : {false, true}) {
        for (const int plugs : {0, 1, 2, 3}) {
            QTest::addRow("%s, %d plugs", wide ? "FOR8" : "FOR4", plugs) << wide << plugs;
        }
    }
    // One past the limit, to show that both readers drop the plug beyond it.
    QTest::newRow("FOR4, more plugs than kept") << false << int(MaxRelationshipPlugs) + 1;
}

// A relationship reads the same from a binary RELA chunk as from the
// statement in ASCII: its kind, its node and the nodes of its plugs.
void LightLinksTest::readsRelationships()
{
    QFETCH(bool, wide);
    QFETCH(int, plugs);
    QByteArray statement = "relationship \"link\" \":lightLinker1\"";
    // The length is given because the literal holds NULs: link with its NUL is 5 bytes,
    // :lightLinker1 with its NUL is 14. Without it the array would end after link. The plug count
    // follows, then each plug name with a NUL of its own.
    QByteArray payload = QByteArray("link\0:lightLinker1\0", 19) + MbWriter::u32(quint32(plugs));
    std::vector<std::string> expected;
    for (int i = 0; i < plugs; ++i) {
        const QByteArray node = (i == 0 ? QByteArray(":initialShadingGroup") : "light" + QByteArray::number(i));
        statement += " \"" + node + ".message\"";
        payload += node + ".message" + '\0';
        // Expected members are node names, without .message and without the leading colon, and
        // they stop at MaxRelationshipPlugs though text and payload carry on.
        if (size_t(i) < MaxRelationshipPlugs)
            expected.push_back(node.startsWith(':') ? node.mid(1).toStdString() : node.toStdString());
    }
    const QByteArray ascii = "//Maya ASCII 2024 scene\ncreateNode lightLinker -s -n \"lightLinker1\";\n" + statement
        + ";\n";
    const MbWriter w(wide);
    const QByteArray binary = w.scene(
        {w.node("RLLK", "lightLinker1"), w.group("CONS", {w.group("CONN", {w.leaf("RELA", payload)})}, true)});
    MayaScene fromAscii, fromBinary;
    std::string error;
    QVERIFY2(parseMayaAscii(ascii.constData(), size_t(ascii.size()), &fromAscii, &error), error.c_str());
    QVERIFY2(parseMayaBinary(binary.constData(), size_t(binary.size()), &fromBinary, &error), error.c_str());
    for (const MayaScene *scene : {&fromAscii, &fromBinary}) {
        // Checked first because front() needs an element.
        QCOMPARE(scene->relationships.size(), size_t(1));
        const Relationship &r = scene->relationships.front();
        QCOMPARE(r.kind, std::string("link"));
        QCOMPARE(r.node, std::string("lightLinker1"));
        QCOMPARE(r.members, expected);
    }
}

QTEST_GUILESS_MAIN(LightLinksTest)
#include "tst_lightlinks.moc"
