// Render setup layers: the objects their collections select by name
// pattern or by list, with what lies below them, and their absolute
// overrides, drawn when the layer is the one rendered.

#include "mayapreview/ascii/mayaasciiparser.h"
#include "mayapreview/evaluate/sceneevaluator.h"

#include <QtTest>

using namespace MayaPreview;

namespace
{

// Builds small Maya ASCII scenes as text, parses and evaluates them in memory, and compares the x
// positions of the drawn items with an expected string. Data rows supply the text that varies, and
// the test bodies join it to Header, objects() and Manager before calling evaluate() and
// drawnAt(). Each cube has its own world x, so a number in the result identifies the object drawn.
// The helpers write setAttr lines without a node name, which apply to the node created last, so
// the order of statements inside each helper matters.
const QByteArray Header = "//Maya ASCII 2020 scene\nrequires maya \"2020\";\ncurrentUnit -l centimeter -a degree -t film;\n";

QByteArray cube(const QByteArray &name, double x, const QByteArray &parent = QByteArray())
{
    // The .tx line must come straight after the transform, before the mesh becomes the current
    // node. It is a local value, so pCube6 at 10 under pSphere3 at 3 is drawn at 13.
    return "createNode transform -n \"" + name + "\"" + (parent.isEmpty() ? QByteArray() : " -p \"" + parent + "\"")
        + ";\n\tsetAttr \".tx\" " + QByteArray::number(x) + ";\ncreateNode mesh -n \"" + name + "Shape\" -p \"" + name
        + "\";\ncreateNode polyCube -n \"" + name + "Cube\";\nconnectAttr \"" + name + "Cube.out\" \"" + name
        + "Shape.i\";\n";
}

// Five cubes at x 1 to 5: pCube1, pCube2, pSphere3 (with child pCube6 at
// +10 from it), ns:pCube4 and light5 (a transform despite its name).
QByteArray objects()
{
    // pSphere3 has to come before pCube6, which names it as its parent.
    return cube("pCube1", 1) + cube("pCube2", 2) + cube("pSphere3", 3) + cube("pCube6", 10, "pSphere3")
        + cube("ns:pCube4", 4) + cube("light5", 5);
}

// The text goes in unescaped, so a line break inside it must be passed as a backslash and an n,
// written "\\n" in C++.
QByteArray setAttrText(const QByteArray &attribute, const QByteArray &text)
{
    return "\tsetAttr \"." + attribute + "\" -type \"string\" \"" + text + "\";\n";
}

// A render setup layer named name (its legacy layer rs_name, numbered id)
// holding the collections given, in order.
QByteArray setupLayer(const QByteArray &name, int id, bool renderable, const QByteArray &collections)
{
    // The legacy layer is created second so that the .rndr line below lands on it and not on the
    // render setup layer.
    QByteArray s = "createNode renderSetupLayer -n \"" + name + "\";\ncreateNode renderLayer -n \"rs_" + name + "\";\n";
    if (!renderable)
        s += "\tsetAttr \".rndr\" no;\n";
    s += "connectAttr \"rs_" + name + ".msg\" \"" + name + ".lrl\";\n";
    // The id is the index in the manager's rlmi array. Manager already uses 0, so layers here need
    // ids from 1, different within one scene.
    s += "connectAttr \"renderLayerManager.rlmi[" + QByteArray::number(id) + "]\" \"rs_" + name + ".rlid\";\n";
    return s + collections;
}

// A collection under parent (a layer or a collection) with a selector of
// the pattern, the static selection (lines joined by "\n") and the type
// filter (-1: left at Maya's default).
QByteArray collection(const QByteArray &name, const QByteArray &parent, const QByteArray &pattern,
                      const QByteArray &staticSelection = QByteArray(), int filter = -1,
                      const QByteArray &outerSelector = QByteArray())
{
    // The selector is created last because the pat, ssl and tf lines that follow are meant for it,
    // not for the collection.
    QByteArray s = "createNode collection -n \"" + name + "\";\ncreateNode simpleSelector -n \"" + name + "Selector\";\n";
    if (!pattern.isEmpty())
        s += setAttrText("pat", pattern);
    if (!staticSelection.isEmpty())
        s += setAttrText("ssl", staticSelection);
    if (filter >= 0)
        s += "\tsetAttr \".tf\" " + QByteArray::number(filter) + ";\n";
    s += "connectAttr \"" + name + "Selector.c\" \"" + name + ".sel\";\n";
    // Layers and collections offer children the same .lit plug, so this one line serves top-level
    // and nested collections alike.
    s += "connectAttr \"" + parent + ".lit\" \"" + name + ".pls\";\n";
    // Nesting takes two links: the parent given above, and the outer selector's output feeding
    // this one's input. A caller passes the outer collection's name with "Selector" appended, such
    // as "c1Selector".
    if (!outerSelector.isEmpty())
        s += "connectAttr \"" + outerSelector + ".out\" \"" + name + "Selector.in\";\n";
    return s;
}

QByteArray absOverride(const QByteArray &name, const QByteArray &parent, const QByteArray &attribute,
                       const QByteArray &value)
{
    // attrValue is a dynamic attribute, so addAttr has to declare it before setAttr can fill it.
    // The value is written without quotes, which lets rows pass "20" as well as "no".
    return "createNode absOverride -n \"" + name + "\";\n\taddAttr -ci true -sn \"atv\" -ln \"attrValue\" -at \"double\";\n"
        + setAttrText("atr", attribute) + "\tsetAttr \".atv\" " + value + ";\nconnectAttr \"" + parent + ".lit\" \""
        + name + ".pls\";\n";
}

// The default layer is made not renderable so that the layer under test is the one drawn.
const QByteArray Manager = "createNode renderLayerManager -n \"renderLayerManager\";\ncreateNode renderLayer -n "
                           "\"defaultRenderLayer\";\n\tsetAttr \".rndr\" no;\nconnectAttr "
                           "\"renderLayerManager.rlmi[0]\" \"defaultRenderLayer.rlid\";\n";

// Gives false when either parsing or evaluation fails; evaluation is not tried after a failed
// parse. The error text is dropped, so a failing row shows only that the scene was not evaluated.
bool evaluate(const QByteArray &text, EvaluatedScene *out)
{
    MayaScene scene;
    std::string error;
    return parseMayaAscii(text.constData(), size_t(text.size()), &scene, &error)
        && evaluateScene(scene, std::string(), out, &error, 1);
}

QString drawnAt(const EvaluatedScene &out)
{
    QList<double> xs;
    for (const DrawItem &item : out.items)
        xs << item.world.m[3][0];
    // Sorts as numbers before turning them into text, so expectations don't depend on draw order:
    // 13, 1, 3 gives "1 3 13", where sorting text would put 13 before 3. Nothing drawn gives an
    // empty string.
    std::sort(xs.begin(), xs.end());
    QStringList s;
    for (double x : xs)
        s << QString::number(x);
    return s.join(QLatin1Char(' '));
}

} // namespace

// Qt Test runs each slot once per row of the _data slot with the same name, so a new case needs
// only a new row.
class tst_RenderSetup : public QObject
{
    Q_OBJECT

private slots:
    void selection_data();
    void selection();
    void overrides_data();
    void overrides();
    void chosenLayer_data();
    void chosenLayer();
};

void tst_RenderSetup::selection_data()
{
    QTest::addColumn<QByteArray>("collections");
    QTest::addColumn<QString>("expected");
    // Must equal the layer name that selection() passes to setupLayer(), since collections connect
    // to their parent by name.
    const QByteArray L = "layer1";
    // pCube6 lies below pSphere3 (at 3 + 10) and matches pCube* itself.
    QTest::newRow("one name") << collection("c1", L, "pCube1") << "1";
    // Matches pCube1, pCube2 and pCube6; ns:pCube4 is left out until the next row's "::" prefix
    // brings it in.
    QTest::newRow("wildcard, root namespace only") << collection("c1", L, "pCube*") << "1 2 13";
    QTest::newRow("any namespace") << collection("c1", L, "::pCube*") << "1 2 4 13";
    QTest::newRow("everything") << collection("c1", L, "*") << "1 2 3 5 13";
    QTest::newRow("one character") << collection("c1", L, "pCube?") << "1 2 13";
    // The pattern stands for exactly five characters, and pCube1 has six.
    QTest::newRow("one character, not two") << collection("c1", L, "pCub?") << "";
    QTest::newRow("hierarchy below a member") << collection("c1", L, "pSphere3") << "3 13";
    QTest::newRow("several words") << collection("c1", L, "pCube1, light5") << "1 5";
    // The inclusion gives 1, 2 and 13, then the exclusion takes 2 away.
    QTest::newRow("exclusion after inclusion") << collection("c1", L, "pCube*, -pCube2") << "1 13";
    // pCube6 is still drawn at 13 although -pCube* matches it, because pSphere3 stays selected and
    // brings what lies below it. ns:pCube4 needs its own exclusion, as -pCube* covers the root
    // namespace only.
    QTest::newRow("exclusions alone start from all") << collection("c1", L, "-pCube*, -ns:*") << "3 5 13";
    QTest::newRow("namespace named") << collection("c1", L, "ns:*") << "4";
    QTest::newRow("static selection") << collection("c1", L, QByteArray(), "|pCube2\\nlight5") << "2 5";
    QTest::newRow("pattern and static selection") << collection("c1", L, "pCube1", "light5") << "1 5";
    QTest::newRow("two collections") << collection("c1", L, "pCube1") + collection("c2", L, "pCube2") << "1 2";
    // Shapes are named pCube1Shape ...: a shapes filter with a transform
    // pattern selects nothing, with a shape pattern the shape alone.
    QTest::newRow("shapes filter, transform names") << collection("c1", L, "pCube1", QByteArray(), 2) << "";
    // The pattern now reaches pCube1Shape, so the cube at 1 is drawn through its shape.
    QTest::newRow("shapes filter, shape names") << collection("c1", L, "pCube1*", QByteArray(), 2) << "1";
    QTest::newRow("shaders filter") << collection("c1", L, "*", QByteArray(), 3) << "";
    // pCube1 and pCube2 match the inner pattern but lie outside pSphere3, so they stay out. The
    // parent's own selection is still drawn, hence 3 beside 13.
    QTest::newRow("nested collection chooses within its parent")
        << collection("c1", L, "pSphere3") + collection("c2", "c1", "pCube*", QByteArray(), 1, "c1Selector") << "3 13";
    // The attribute is set by its full name because the current node at that point is the
    // selector, not the collection.
    QTest::newRow("disabled collection")
        << collection("c1", L, "pCube1") + "setAttr \"c1.se\" no;\n" + collection("c2", L, "pCube2") << "2";
    // A renderable layer without collections draws nothing; it does not fall back to the whole
    // scene.
    QTest::newRow("no collections") << QByteArray() << "";
}

void tst_RenderSetup::selection()
{
    QFETCH(QByteArray, collections);
    QFETCH(QString, expected);
    EvaluatedScene out;
    QVERIFY(evaluate(Header + objects() + Manager + setupLayer("layer1", 1, true, collections), &out));
    QCOMPARE(drawnAt(out), expected);
}

void tst_RenderSetup::overrides_data()
{
    QTest::addColumn<QByteArray>("collections");
    QTest::addColumn<QString>("expected");
    const QByteArray L = "layer1";
    // Without an override these two draw as "1 2", so any other number in a row comes from the
    // override.
    const QByteArray both = collection("c1", L, "pCube1, pCube2");
    QTest::newRow("long name") << both + absOverride("o1", "c1", "translateX", "20") << "20 20";
    QTest::newRow("short name") << both + absOverride("o1", "c1", "tx", "30") << "30 30";
    // light5 is selected by c2, so without the override the result would be "1 2 5".
    QTest::newRow("visibility off") << both + collection("c2", L, "light5") + absOverride("o1", "c2", "visibility", "no")
                                    << "1 2";
    // The override holds for what its own collection selects only.
    QTest::newRow("nested collection's override")
        << collection("c1", L, "pCube*") + collection("c2", "c1", "pCube2", QByteArray(), 1, "c1Selector")
            + absOverride("o1", "c2", "translateX", "7")
        << "1 7 13";
    // The file's value times .mul plus .ofs: 1 x 3 + 4, 2 x 3 + 4.
    QTest::newRow("relative override")
        << both
            + "createNode relOverride -n \"o1\";\n" + setAttrText("atr", "translateX")
            + "\taddAttr -ci true -sn \"mul\" -ln \"multiply\" -at \"double\";\n"
              "\taddAttr -ci true -sn \"ofs\" -ln \"offset\" -at \"double\";\n"
              "\tsetAttr \".mul\" 3;\n\tsetAttr \".ofs\" 4;\nconnectAttr \"c1.lit\" \"o1.pls\";\n"
        << "7 10";
    // The cubes keep the file's positions, 1 and 2, instead of both moving to 20.
    QTest::newRow("disabled override")
        << both + absOverride("o1", "c1", "translateX", "20") + "setAttr \"o1.se\" no;\n" << "1 2";
}

void tst_RenderSetup::overrides()
{
    QFETCH(QByteArray, collections);
    QFETCH(QString, expected);
    EvaluatedScene out;
    QVERIFY(evaluate(Header + objects() + Manager + setupLayer("layer1", 1, true, collections), &out));
    QCOMPARE(drawnAt(out), expected);
}

void tst_RenderSetup::chosenLayer_data()
{
    QTest::addColumn<QByteArray>("layers");
    QTest::addColumn<QString>("expected");
    // Each layer selects a different cube, so the x drawn tells which layer was chosen: 1 for
    // alpha, 2 for beta.
    const QByteArray a = collection("ca", "alpha", "pCube1");
    const QByteArray b = collection("cb", "beta", "pCube2");
    // Folders are named after the render setup layers: "alpha" before
    // "beta", whatever their legacy layers or ids.
    QTest::newRow("first folder") << setupLayer("beta", 1, true, b) + setupLayer("alpha", 2, true, a) << "1";
    // alpha sorts first but its legacy layer has .rndr off, so beta is drawn. In the row after
    // this, "aaa" sorts before "beta" and takes light5 as a direct member, without any collection.
    QTest::newRow("not renderable") << setupLayer("beta", 1, true, b) + setupLayer("alpha", 2, false, a) << "2";
    // A legacy layer "rs_alpha" with no render setup layer sorts as itself.
    QTest::newRow("legacy layer beside")
        << setupLayer("beta", 1, true, b)
            + "createNode renderLayer -n \"aaa\";\nconnectAttr \"renderLayerManager.rlmi[3]\" \"aaa.rlid\";\n"
               "connectAttr \"light5.iog\" \"aaa.dsm\" -na;\n"
        << "5";
}

// Unlike the other two tests, the rows bring their layers whole, with their own ids and renderable
// flags.
void tst_RenderSetup::chosenLayer()
{
    QFETCH(QByteArray, layers);
    QFETCH(QString, expected);
    EvaluatedScene out;
    QVERIFY(evaluate(Header + objects() + Manager + layers, &out));
    QCOMPARE(drawnAt(out), expected);
}

// Supplies main() with a QCoreApplication, so no display is needed. The .moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(tst_RenderSetup)
#include "tst_rendersetup.moc"
