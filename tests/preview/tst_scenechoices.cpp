// What a scene of several render layers or renderable cameras draws: the
// layer and camera whose folder Maya's renderer names first, the layer's
// members only, with the layer's overrides.

#include "mayapreview/ascii/mayaasciiparser.h"
#include "mayapreview/evaluate/sceneevaluator.h"

#include <QtTest>

using namespace MayaPreview;

namespace
{

// Checks which render layer and which camera the evaluator picks, using scenes written as Maya
// ASCII text and evaluated in memory. Each row holds a complete scene, Header included, built by
// joining the output of the helpers. The layer tests compare the x of the drawn items and the
// warnings, while the camera tests compare the name of the chosen camera shape. Rows with layers
// put Manager before them and state the default layer themselves, because its renderable flag is
// part of what is tested.
const QByteArray Header = "//Maya ASCII 2020 scene\nrequires maya \"2020\";\ncurrentUnit -l centimeter -a degree -t film;\n";

// A cube named name at x.
QByteArray cube(const QByteArray &name, double x, const QByteArray &parent = QByteArray())
{
    return "createNode transform -n \"" + name + "\"" + (parent.isEmpty() ? QByteArray() : " -p \"" + parent + "\"")
        + ";\n\tsetAttr \".tx\" " + QByteArray::number(x) + ";\ncreateNode mesh -n \"" + name + "Shape\" -p \"" + name
        + "\";\ncreateNode polyCube -n \"" + name + "Cube\";\nconnectAttr \"" + name + "Cube.out\" \"" + name
        + "Shape.i\";\n";
}

// Members are connected through their .iog plugs, and -na picks the next free .dsm index, so they
// need no numbering. The id must differ between the layers of one scene.
QByteArray layer(const QByteArray &name, int id, bool renderable, const QList<QByteArray> &members)
{
    QByteArray s = "createNode renderLayer -n \"" + name + "\";\n";
    // Written only when off; a renderable layer relies on the attribute's default.
    if (!renderable)
        s += "\tsetAttr \".rndr\" no;\n";
    s += "connectAttr \"renderLayerManager.rlmi[" + QByteArray::number(id) + "]\" \"" + name + ".rlid\";\n";
    for (const QByteArray &m : members)
        s += "connectAttr \"" + m + ".iog\" \"" + name + ".dsm\" -na;\n";
    return s;
}

const QByteArray Manager = "createNode renderLayerManager -n \"renderLayerManager\";\n";

// A layer's override of node.attribute, as Maya stores it.
QByteArray adjustment(const QByteArray &layer, int k, const QByteArray &plug, double value)
{
    // k numbers the overrides inside one layer, so two overrides of the same layer need different
    // values, as in one.adj[0] and one.adj[1].
    const QByteArray adj = layer + ".adj[" + QByteArray::number(k) + "]";
    // The override is a pair: .val holds the value and the connection into .plg says which plug it
    // replaces. Full names are used, so it can follow any node.
    return "setAttr \"" + adj + ".val\" " + QByteArray::number(value) + ";\nconnectAttr \"" + plug + "\" \"" + adj
        + ".plg\";\n";
}

// The shape gets the name with "Shape" appended, and that is the name the camera rows expect, for
// example "shotShape".
QByteArray camera(const QByteArray &name, bool renderable)
{
    return "createNode transform -n \"" + name + "\";\n\tsetAttr \".tz\" 20;\ncreateNode camera -n \"" + name
        + "Shape\" -p \"" + name + "\";\n\tsetAttr \".rnd\" " + (renderable ? "yes" : "no") + ";\n";
}

// False means that parsing or evaluation failed; the message itself is not passed on.
bool evaluate(const QByteArray &text, EvaluatedScene *out)
{
    MayaScene scene;
    std::string error;
    return parseMayaAscii(text.constData(), size_t(text.size()), &scene, &error)
        && evaluateScene(scene, std::string(), out, &error, 1);
}

// The x of every drawn object, in order.
QString drawnAt(const EvaluatedScene &out)
{
    // The positions are not sorted, so expected strings follow the order of the drawn items: a
    // moved from 1 to 7 beside b at 2 reads "7 2".
    QStringList xs;
    for (const DrawItem &item : out.items)
        xs << QString::number(item.world.m[3][0]);
    return xs.join(QLatin1Char(' '));
}

} // namespace

class tst_SceneChoices : public QObject
{
    Q_OBJECT

private slots:
    void renderLayers_data();
    void renderLayers();
    void renderableCameras_data();
    void renderableCameras();
};

void tst_SceneChoices::renderLayers_data()
{
    QTest::addColumn<QByteArray>("scene");
    QTest::addColumn<QString>("drawn");
    QTest::addColumn<QString>("warning");

    // g has no translation, so d keeps world x 4 while being reachable as a child of g.
    const QByteArray cubes = Header + cube("a", 1) + cube("b", 2) + cube("c", 3) + "createNode transform -n \"g\";\n"
        + cube("d", 4, "g");
    QTest::newRow("no layers: everything") << cubes << "1 2 3 4" << QString();
    // The master layer lists no members here and still draws everything, unlike the other layers,
    // which draw only what is connected to them.
    QTest::newRow("only the master layer renders")
        << QByteArray(cubes + Manager + layer("defaultRenderLayer", 0, true, {}) + layer("one", 1, false, {"a"})
                      + layer("two", 2, false, {"b"}))
        << "1 2 3 4" << QString();
    QTest::newRow("one other layer renders: its members")
        << QByteArray(cubes + Manager + layer("defaultRenderLayer", 0, false, {}) + layer("one", 1, false, {"a"})
                      + layer("two", 2, true, {"b", "c"}))
        << "2 3" << QString();
    // g has no shape of its own; the 4 comes from its child d.
    QTest::newRow("a group member brings its children")
        << QByteArray(cubes + Manager + layer("defaultRenderLayer", 0, false, {}) + layer("one", 1, true, {"g"}))
        << "4" << QString();
    // "alpha" sorts before "masterLayer", "zulu" after it.
    QTest::newRow("several render: the first folder by name")
        << QByteArray(cubes + Manager + layer("defaultRenderLayer", 0, true, {}) + layer("zulu", 1, true, {"a"})
                      + layer("alpha", 2, true, {"c"}))
        << "3" << QString();
    // "masterLayer" sorts before "zulu", so the whole scene is drawn and not only a, the member of
    // zulu.
    QTest::newRow("the master layer's folder before a later name")
        << QByteArray(cubes + Manager + layer("defaultRenderLayer", 0, true, {}) + layer("zulu", 1, true, {"a"}))
        << "1 2 3 4" << QString();
    // The fallback draws everything although the master layer is off too, and it has to be
    // reported with a warning.
    QTest::newRow("none renders: the master layer, said")
        << QByteArray(cubes + Manager + layer("defaultRenderLayer", 0, false, {}) + layer("one", 1, false, {"a"}))
        << "1 2 3 4" << "no render layer is renderable";
    QTest::newRow("the layer's override moves its member")
        << QByteArray(cubes + Manager + layer("defaultRenderLayer", 0, false, {}) + layer("one", 1, true, {"a", "b"})
                      + adjustment("one", 0, "a.tx", 7))
        << "7 2" << QString();
    // b is still a member but its visibility is overridden to 0, which leaves only a at 1.
    QTest::newRow("the layer's override hides its member")
        << QByteArray(cubes + Manager + layer("defaultRenderLayer", 0, false, {}) + layer("one", 1, true, {"a", "b"})
                      + adjustment("one", 0, "b.v", 0))
        << "1" << QString();
    // Saved with layer "one" current: a's value is one's, the master
    // layer keeps its own.
    QTest::newRow("the master layer's own values restored")
        << QByteArray(Header + cube("a", 7) + Manager + layer("defaultRenderLayer", 0, true, {})
                      + adjustment("defaultRenderLayer", 0, "a.tx", 1) + layer("one", 1, false, {"a"})
                      + adjustment("one", 0, "a.tx", 7))
        << "1" << QString();
}

void tst_SceneChoices::renderLayers()
{
    QFETCH(QByteArray, scene);
    QFETCH(QString, warning);
    EvaluatedScene out;
    QVERIFY(evaluate(scene, &out));
    // QTEST fetches the "drawn" column itself, which is why there is no QFETCH for it above.
    QTEST(drawnAt(out), "drawn");
    QStringList warnings;
    for (const std::string &w : out.warnings)
        warnings << QString::fromStdString(w);
    // An empty expectation means no warnings at all are accepted. Otherwise the text only has to
    // occur somewhere in the joined warnings, so further ones do not fail the row.
    if (warning.isEmpty())
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    else
        QVERIFY2(warnings.join(QLatin1Char('\n')).contains(warning), qPrintable(warnings.join(QLatin1Char('\n'))));
}

void tst_SceneChoices::renderableCameras_data()
{
    QTest::addColumn<QByteArray>("scene");
    QTest::addColumn<QString>("camera");

    const QByteArray box = Header + cube("a", 0);
    // "aaa" would sort first, but it is not renderable and so is not considered.
    QTest::newRow("the only renderable one")
        << QByteArray(box + camera("persp", false) + camera("shot", true) + camera("aaa", false)) << "shotShape";
    QTest::newRow("of several, the first folder by name")
        << QByteArray(box + camera("persp", true) + camera("shot", true) + camera("closeup", true)) << "closeupShape";
    QTest::newRow("file order does not count")
        << QByteArray(box + camera("zeta", true) + camera("beta", true)) << "betaShape";
    // Both flags are swapped by the layer: persp goes from on to off and shot from off to on.
    // Reading the file's own values would give perspShape.
    QTest::newRow("a layer's override makes one renderable")
        << QByteArray(box + camera("persp", true) + camera("shot", false) + Manager
                      + layer("defaultRenderLayer", 0, false, {}) + layer("one", 1, true, {"a"})
                      + adjustment("one", 0, "perspShape.rnd", 0) + adjustment("one", 1, "shotShape.rnd", 1))
        << "shotShape";
    // An empty camera name is how the result shows that no camera was chosen.
    QTest::newRow("none renderable: the scene is framed") << QByteArray(box + camera("persp", false)) << "";
}

void tst_SceneChoices::renderableCameras()
{
    QFETCH(QByteArray, scene);
    EvaluatedScene out;
    QVERIFY(evaluate(scene, &out));
    QTEST(QString::fromStdString(out.camera.name), "camera");
}

// The scenes are only evaluated and never drawn to a window, so a main() without a GUI application
// is enough.
QTEST_GUILESS_MAIN(tst_SceneChoices)
#include "tst_scenechoices.moc"
