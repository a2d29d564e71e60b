// Constraints at the rendered frame: where each kind puts the object it
// drives, worked out here from its targets as Maya's constraint nodes do,
// and compared with the world matrix the renderer draws the object with.

#include "mayapreview/ascii/mayaasciiparser.h"
#include "mayapreview/evaluate/sceneevaluator.h"
#include "mayapreview/math/previewmath.h"

#include <QtTest>

#include <cmath>

using namespace MayaPreview;

// Lets Vec3 travel through QVariant, which addColumn<Vec3> and QFETCH need. It has to stand at
// global scope, outside any namespace, and ahead of the first use in a data function.
Q_DECLARE_METATYPE(MayaPreview::Vec3)

namespace
{

// Opens each scene built below. Its degree unit is why the rotations handed to transform() are
// plain degrees, while the expected values go through radians() first.
const QByteArray Header = "//Maya ASCII 2020 scene\nrequires maya \"2020\";\ncurrentUnit -l centimeter -a degree -t film;\n";

// The attribute name is relative, so the line sets whichever node was created last and has to
// follow that node's createNode directly. A longer path such as tg[0].tot works the same way.
QByteArray triple(const char *attribute, const Vec3 &v)
{
    return QByteArray("\tsetAttr \".") + attribute + "\" -type \"double3\" " + QByteArray::number(v.x) + ' '
        + QByteArray::number(v.y) + ' ' + QByteArray::number(v.z) + ";\n";
}

// The transform stays the current node at the end of the text, so a caller can append further
// setAttr lines for it. A parent is given by name and has to be created earlier in the scene.
QByteArray transform(const QByteArray &name, const Vec3 &t, const Vec3 &r = {}, const Vec3 &s = {1, 1, 1},
                     const QByteArray &parent = QByteArray())
{
    return "createNode transform -n \"" + name + "\"" + (parent.isEmpty() ? QByteArray() : " -p \"" + parent + "\"")
        + ";\n" + triple("t", t) + triple("r", r) + triple("s", s);
}

// A cube under the constrained transform, so that it is drawn.
QByteArray cubeUnder(const QByteArray &name)
{
    // This text creates further nodes, so settings meant for the transform must come before it.
    // Targets get no cube, which is how the tests can expect exactly one drawn item.
    return "createNode mesh -n \"" + name + "Shape\" -p \"" + name + "\";\ncreateNode polyCube -n \"" + name
        + "Cube\";\nconnectAttr \"" + name + "Cube.out\" \"" + name + "Shape.i\";\n";
}

// A constraint as Maya writes it: outputs into the object's channels, the
// object's parent inverse and pivots in, and per target its transform
// plugs and a weight attribute of the constraint's own.
QByteArray constraint(const QByteArray &type, const QByteArray &object, const QList<QByteArray> &targets,
                      const QList<double> &weights, const QByteArray &settings = QByteArray())
{
    // For example "box_pointConstraint1" for a pointConstraint on "box".
    const QByteArray c = object + "_" + type + "1";
    // Makes the constraint the current node: the addAttr, setAttr and settings lines that follow
    // have relative names and land on it.
    QByteArray s = "createNode " + type + " -n \"" + c + "\" -p \"" + object + "\";\n";
    for (int i = 0; i < targets.size(); ++i) {
        s += "\taddAttr -ci true -k true -sn \"w" + QByteArray::number(i) + "\" -ln \"" + targets[i] + "W"
            + QByteArray::number(i) + "\" -dv 1 -min 0 -at \"double\";\n";
        // A target beyond the end of the weights list gets weight 1.
        s += "\tsetAttr -k on \".w" + QByteArray::number(i) + "\" " + QByteArray::number(weights.value(i, 1.0)) + ";\n";
    }
    // Must come before the first connectAttr block and after the createNode, while the constraint
    // is still the node that relative names refer to.
    s += settings;
    // The type decides which channels are driven: point drives translation, orient and aim drive
    // rotation, parent drives both, and scale drives scale alone. Channels left out keep the
    // object's own values.
    const bool translates = type == "pointConstraint" || type == "parentConstraint";
    const bool rotates = type == "orientConstraint" || type == "aimConstraint" || type == "parentConstraint";
    for (const char axis : {'x', 'y', 'z'}) {
        if (translates)
            s += "connectAttr \"" + c + ".ct" + axis + "\" \"" + object + ".t" + axis + "\";\n";
        if (rotates)
            s += "connectAttr \"" + c + ".cr" + axis + "\" \"" + object + ".r" + axis + "\";\n";
        if (type == "scaleConstraint")
            s += "connectAttr \"" + c + ".cs" + axis + "\" \"" + object + ".s" + axis + "\";\n";
    }
    // The targets are given in world terms, but the object's channels are relative to its parent.
    // The parent inverse matrix is what lets the constraint convert between the two.
    s += "connectAttr \"" + object + ".pim\" \"" + c + ".cpim\";\n";
    s += "connectAttr \"" + object + ".rp\" \"" + c + ".crp\";\nconnectAttr \"" + object + ".rpt\" \"" + c + ".crt\";\n";
    // An aim direction runs from the object to the target, so this constraint also reads where the
    // object is. Here ct is an input, whereas the loop above uses ctx, cty and ctz as outputs.
    if (type == "aimConstraint")
        s += "connectAttr \"" + object + ".t\" \"" + c + ".ct\";\n";
    // Each target fills one tg element with its translation, pivots, parent matrix, rotation and
    // scale, whichever type the constraint is.
    for (int i = 0; i < targets.size(); ++i) {
        const QByteArray tg = c + ".tg[" + QByteArray::number(i) + "]";
        const QByteArray t = targets[i];
        s += "connectAttr \"" + t + ".t\" \"" + tg + ".tt\";\nconnectAttr \"" + t + ".rp\" \"" + tg + ".trp\";\n";
        s += "connectAttr \"" + t + ".rpt\" \"" + tg + ".trt\";\nconnectAttr \"" + t + ".pm\" \"" + tg + ".tpm\";\n";
        s += "connectAttr \"" + t + ".r\" \"" + tg + ".tr\";\nconnectAttr \"" + t + ".s\" \"" + tg + ".ts\";\n";
        // The weight takes two steps: the value set on w0 above reaches the target's tw through
        // this connection.
        s += "connectAttr \"" + c + ".w" + QByteArray::number(i) + "\" \"" + tg + ".tw\";\n";
    }
    return s;
}

// Evaluation runs only if parsing succeeded, on one thread. Either failure gives false, and the
// error text is dropped.
bool evaluate(const QByteArray &text, EvaluatedScene *out)
{
    MayaScene scene;
    std::string error;
    return parseMayaAscii(text.constData(), size_t(text.size()), &scene, &error)
        && evaluateScene(scene, std::string(), out, &error, 1);
}

double radians(double degrees)
{
    return degrees * Pi / 180.0;
}

} // namespace

class tst_Constraints : public QObject
{
    Q_OBJECT

private slots:
    void rotateOrdersRoundTrip_data();
    void rotateOrdersRoundTrip();
    void placesTheObject_data();
    void placesTheObject();
    void chainsAndLoopsEnd();
};

// Three axes can be ordered in 3 x 2 x 1 = 6 ways, numbered 0 to 5.
void tst_Constraints::rotateOrdersRoundTrip_data()
{
    QTest::addColumn<int>("order");
    for (int order = 0; order < 6; ++order)
        QTest::addRow("order %d", order) << order;
}

void tst_Constraints::rotateOrdersRoundTrip()
{
    QFETCH(int, order);
    // Several angle triples can describe one rotation, so the angles recovered need not equal r.
    // The test therefore turns them back into a matrix and compares the matrices, within 1e-9.
    for (const Vec3 &r : {Vec3{0.3, -0.7, 1.1}, Vec3{-2.0, 0.4, 0.2}, Vec3{0.0, 0.0, 0.0}, Vec3{1.2, 1.3, -0.1}}) {
        const Mat4 m = eulerRotation(r, order);
        const Mat4 back = eulerRotation(eulerAngles(m, order), order);
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j)
                QVERIFY2(std::fabs(m.m[i][j] - back.m[i][j]) < 1e-9, qPrintable(QString::number(m.m[i][j] - back.m[i][j])));
        }
    }
}

void tst_Constraints::placesTheObject_data()
{
    // The expected x axis is not normalised: its length carries the world scale, so one vector
    // checks both turn and scale.
    QTest::addColumn<QByteArray>("scene");
    QTest::addColumn<Vec3>("position"); // the box's world origin
    QTest::addColumn<Vec3>("xAxis");    // the box's world x axis

    const Vec3 noTurn{1, 0, 0};
    const QByteArray target = transform("target", {5, 3, 0});
    // The box sits under a moved, turned and scaled parent: the constraint
    // must undo all of it.
    const QByteArray box = transform("holder", {1, 0, 2}, {0, 30, 0}, {2, 2, 2})
        + transform("box", {9, 9, 9}, {}, {1, 1, 1}, "holder") + cubeUnder("box");

    // The position comes from the target, not from the box's own 9 9 9. Turn and scale are not
    // driven here, so the holder's remain: the x axis becomes (2 cos 30, 0, -2 sin 30), about
    // (1.732, 0, -1).
    QTest::newRow("point") << QByteArray(Header + target + box + constraint("pointConstraint", "box", {"target"}, {1}))
                           << Vec3{5, 3, 0} << Vec3{std::cos(radians(30)) * 2, 0, -std::sin(radians(30)) * 2};
    QTest::newRow("point with offset")
        << QByteArray(Header + target + box
                      + constraint("pointConstraint", "box", {"target"}, {1}, triple("o", {0, 1, 0})))
        // The offset is in the parent's space: (0, 1, 0) scaled by 2.
        << Vec3{5, 5, 0} << Vec3{std::cos(radians(30)) * 2, 0, -std::sin(radians(30)) * 2};
    // Weights are divided by their sum, 4: x = (5 x 1 - 3 x 3) / 4 = -1, y = (3 + 7 x 3) / 4 = 6,
    // z = (0 + 4 x 3) / 4 = 3.
    QTest::newRow("point between two weighted targets")
        << QByteArray(Header + target + transform("other", {-3, 7, 4}) + box
                      + constraint("pointConstraint", "box", {"target", "other"}, {1, 3}))
        << Vec3{(5 - 9) / 4.0, (3 + 21) / 4.0, 3} << Vec3{std::cos(radians(30)) * 2, 0, -std::sin(radians(30)) * 2};
    // The .rp line lands on the target because transform() leaves it current. The box follows the
    // pivot, at y = 3 + 2 = 5, rather than the target's origin.
    QTest::newRow("point to a pivot")
        << QByteArray(Header + target + "\tsetAttr \".rp\" -type \"double3\" 0 2 0;\n" + box
                      + constraint("pointConstraint", "box", {"target"}, {1}))
        << Vec3{5, 5, 0} << Vec3{std::cos(radians(30)) * 2, 0, -std::sin(radians(30)) * 2};
    // Turning 90 degrees about z carries the x axis onto y. The target's position must have no
    // effect, so the box stays at 1 2 3.
    QTest::newRow("orient")
        << QByteArray(Header + transform("target", {5, 3, 0}, {0, 0, 90}) + transform("box", {1, 2, 3}) + cubeUnder("box")
                      + constraint("orientConstraint", "box", {"target"}, {1}))
        << Vec3{1, 2, 3} << Vec3{0, 1, 0};
    // The position is the box's own (9, 9, 9) taken through the holder: scaled by 2, turned 30
    // degrees about y, then moved by (1, 0, 2), about (25.59, 18, 8.59). The direction is the
    // target's world y, and the length of 2 is the holder's scale, which an orient constraint
    // leaves alone.
    QTest::newRow("orient under a turned parent")
        << QByteArray(Header + transform("target", {5, 3, 0}, {0, 0, 90}) + box
                      + constraint("orientConstraint", "box", {"target"}, {1}))
        << Vec3{1 + 2 * (9 * std::cos(radians(30)) + 9 * std::sin(radians(30))), 18,
                2 + 2 * (-9 * std::sin(radians(30)) + 9 * std::cos(radians(30)))}
        << Vec3{0, 2, 0};
    QTest::newRow("aim down -z")
        << QByteArray(Header + transform("target", {0, 0, -5}) + transform("box", {0, 0, 0}) + cubeUnder("box")
                      + constraint("aimConstraint", "box", {"target"}, {1}))
        << Vec3{0, 0, 0} << Vec3{0, 0, -1};
    // The direction is (4 - 1, 3 + 1, 0) = (3, 4, 0), which has length 5 and so gives (0.6, 0.8,
    // 0). Had the box's own position been ignored, it would be (0.8, 0.6, 0).
    QTest::newRow("aim from a moved object")
        << QByteArray(Header + transform("target", {4, 3, 0}) + transform("box", {1, -1, 0}) + cubeUnder("box")
                      + constraint("aimConstraint", "box", {"target"}, {1}))
        << Vec3{1, -1, 0} << Vec3{0.6, 0.8, 0};
    // The turned offset is (0, 0, -1), and adding the target's (2, 0, 0) gives the position. The
    // box takes over the target's turn as well, hence the x axis.
    QTest::newRow("parent with offset")
        << QByteArray(Header + transform("target", {2, 0, 0}, {0, 90, 0}) + transform("box", {0, 0, 0}) + cubeUnder("box")
                      + constraint("parentConstraint", "box", {"target"}, {1}, triple("tg[0].tot", {1, 0, 0})))
        // (1, 0, 0) in the target's frame, turned 90 degrees about y.
        << Vec3{2, 0, -1} << Vec3{0, 0, -1};
    QTest::newRow("scale")
        << QByteArray(Header + transform("target", {0, 0, 0}, {}, {3, 3, 3}) + transform("box", {1, 0, 0})
                      + cubeUnder("box") + constraint("scaleConstraint", "box", {"target"}, {1}))
        << Vec3{1, 0, 0} << Vec3{3, 0, 0};
    // With a weight sum of 0 there is no average to take, so the box must keep its own
    // translation.
    QTest::newRow("zero weight leaves the object")
        << QByteArray(Header + target + transform("box", {1, 2, 3}) + cubeUnder("box")
                      + constraint("pointConstraint", "box", {"target"}, {0}))
        << Vec3{1, 2, 3} << noTurn;
}

void tst_Constraints::placesTheObject()
{
    QFETCH(QByteArray, scene);
    QFETCH(Vec3, position);
    QFETCH(Vec3, xAxis);
    EvaluatedScene out;
    QVERIFY(evaluate(scene, &out));
    QCOMPARE(out.items.size(), size_t(1));
    const Mat4 &w = out.items.front().world;
    // The mapped origin gives the position, and the mapped unit vector gives the axis without the
    // translation.
    const Vec3 origin = w.mapPoint({0, 0, 0}), x = w.mapVector({1, 0, 0});
    const auto text = [](const Vec3 &v) { return QString("(%1, %2, %3)").arg(v.x).arg(v.y).arg(v.z); };
    QVERIFY2(length(origin - position) < 1e-6, qPrintable(text(origin) + " against " + text(position)));
    QVERIFY2(length(x - xAxis) < 1e-6, qPrintable(text(x) + " against " + text(xAxis)));
}

void tst_Constraints::chainsAndLoopsEnd()
{
    // A chain of constrained objects each following the one before, and a
    // pair following each other: both end, the chain where its first is.
    QByteArray chain = Header + transform("n0", {7, 1, 2});
    const int length = 200;
    for (int i = 1; i <= length; ++i) {
        const QByteArray name = "n" + QByteArray::number(i);
        // Each link names the one before it, so the nodes are written in chain order and every
        // target exists by the time it is connected.
        chain += transform(name, {0, 0, 0}) + constraint("pointConstraint", name, {"n" + QByteArray::number(i - 1)}, {1});
    }
    // Only the last link is drawn, so its matrix depends on all 200 constraints before it.
    chain += cubeUnder("n" + QByteArray::number(length));
    EvaluatedScene out;
    QVERIFY(evaluate(chain, &out));
    QCOMPARE(out.items.size(), size_t(1));
    QVERIFY(std::isfinite(out.items.front().world.m[3][0]));

    // Both transforms come before either constraint, since each constraint names the other object.
    // Neither has a fixed place to settle at, so the test asks only that evaluation returns and
    // gives a finite number.
    const QByteArray loop = Header + transform("a", {1, 0, 0}) + transform("b", {2, 0, 0}) + cubeUnder("a")
        + constraint("pointConstraint", "a", {"b"}, {1}) + constraint("pointConstraint", "b", {"a"}, {1});
    EvaluatedScene looped;
    QVERIFY(evaluate(loop, &looped));
    QCOMPARE(looped.items.size(), size_t(1));
    QVERIFY(std::isfinite(looped.items.front().world.m[3][0]));
}

QTEST_GUILESS_MAIN(tst_Constraints)
#include "tst_constraints.moc"
