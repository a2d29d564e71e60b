// Instancers fed by particle shapes: one object drawn per saved particle
// position, chosen by the object index channel, turned and scaled by the
// rotation and scale channels, within the draw budgets.

#include "mayapreview/ascii/mayaasciiparser.h"
#include "mayapreview/evaluate/sceneevaluator.h"
#include "mayapreview/math/previewbudget.h"

#include <QtTest>

using namespace MayaPreview;

namespace
{

const QByteArray Header = "//Maya ASCII 2020 scene\nrequires maya \"2020\";\ncurrentUnit -l centimeter -a degree -t film;\n";

// A hidden cube named name, its transform moved up by y: the instances
// show which object they draw by their height.
QByteArray hiddenCube(const QByteArray &name, double y)
{
    return "createNode transform -n \"" + name + "\";\n\tsetAttr \".v\" no;\n\tsetAttr \".ty\" " + QByteArray::number(y)
        + ";\ncreateNode mesh -n \"" + name + "Shape\" -p \"" + name + "\";\ncreateNode polyCube -n \"" + name
        + "Cube\";\nconnectAttr \"" + name + "Cube.out\" \"" + name + "Shape.i\";\n";
}

QByteArray numbers(const QList<double> &values)
{
    QByteArray s;
    for (double v : values)
        s += ' ' + QByteArray::number(v, 'g', 17);
    return s;
}

// count is written as given, whatever the values that follow.
QByteArray array(const QByteArray &attribute, const char *type, qint64 count, const QList<double> &values)
{
    return "\tsetAttr \"." + attribute + "\" -type \"" + type + "\" " + QByteArray::number(count) + numbers(values)
        + " ;\n";
}

QByteArray vectors(const QByteArray &attribute, const QList<double> &values)
{
    return array(attribute, "vectorArray", values.size() / 3, values);
}

QByteArray doubles(const QByteArray &attribute, const QList<double> &values)
{
    return array(attribute, "doubleArray", values.size(), values);
}

// A particle object under a transform at particleX holding perParticle
// arrays, mapped by mapping, feeding an instancer at instancerX of the
// objects named.
QByteArray instancing(const QByteArray &perParticle, const QByteArray &mapping, const QList<QByteArray> &objects,
                      double particleX = 0, double instancerX = 0)
{
    QByteArray s = "createNode transform -n \"particle1\";\n\tsetAttr \".tx\" " + QByteArray::number(particleX)
        + ";\ncreateNode particle -n \"particleShape1\" -p \"particle1\";\n" + perParticle;
    if (!mapping.isEmpty())
        s += "\tsetAttr \".idt[0].iam\" -type \"stringArray\" " + QByteArray::number(mapping.count(' ') + 1) + ' '
            + mapping + " ;\n";
    s += "createNode instancer -n \"instancer1\";\n\tsetAttr \".tx\" " + QByteArray::number(instancerX) + ";\n";
    s += "connectAttr \"particleShape1.idt[0].ipd\" \"instancer1.inp\";\n";
    for (int k = 0; k < objects.size(); ++k)
        s += "connectAttr \"" + objects[k] + ".m\" \"instancer1.inh[" + QByteArray::number(k) + "]\";\n";
    return s;
}

// The reader's warnings join the evaluator's.
bool evaluate(const QByteArray &text, EvaluatedScene *out)
{
    MayaScene scene;
    std::string error;
    if (!parseMayaAscii(text.constData(), size_t(text.size()), &scene, &error)
        || !evaluateScene(scene, std::string(), out, &error, 1))
        return false;
    out->warnings.insert(out->warnings.end(), scene.warnings.begin(), scene.warnings.end());
    return true;
}

// Every drawn object's world translation, in order.
QString drawnAt(const EvaluatedScene &out)
{
    QStringList at;
    for (const DrawItem &item : out.items)
        at << QStringLiteral("(%1 %2 %3)")
                  .arg(item.world.m[3][0], 0, 'g', 6)
                  .arg(item.world.m[3][1], 0, 'g', 6)
                  .arg(item.world.m[3][2], 0, 'g', 6);
    return at.join(QLatin1Char(' '));
}

bool warned(const EvaluatedScene &out, const char *words)
{
    for (const std::string &w : out.warnings) {
        if (w.find(words) != std::string::npos)
            return true;
    }
    return false;
}

} // namespace

class tst_Instancers : public QObject
{
    Q_OBJECT

private slots:
    void positions_data();
    void positions();
    void objectIndex_data();
    void objectIndex();
    void rotationAndScale();
    void hostileCounts_data();
    void hostileCounts();
    void instancerBelowItsObject();
    void pointsNotInTheFile();
};

void tst_Instancers::positions_data()
{
    QTest::addColumn<QByteArray>("scene");
    QTest::addColumn<QString>("expected");
    const QList<double> three = {1, 0, 0, 0, 2, 0, 0, 0, 3};
    const QByteArray cube = hiddenCube("pCube1", 0);
    QTest::newRow("three points") << cube + instancing(vectors("pos0", three), QByteArray(), {"pCube1"})
                                  << "(1 0 0) (0 2 0) (0 0 3)";
    QTest::newRow("one point") << cube + instancing(vectors("pos0", {4, 5, 6}), QByteArray(), {"pCube1"})
                               << "(4 5 6)";
    QTest::newRow("no points") << cube + instancing(vectors("pos0", {}), QByteArray(), {"pCube1"}) << "";
    // .pos, where a cache or script set it, stands over the initial state.
    QTest::newRow("position over initial state")
        << cube + instancing(vectors("pos0", three) + vectors("pos", {7, 0, 0}), QByteArray(), {"pCube1"})
        << "(7 0 0)";
    // worldPosition, the default, carries the particle object's transform;
    // position does not. The instancer's own transform moves both.
    QTest::newRow("world position, particles moved")
        << cube + instancing(vectors("pos0", {1, 0, 0}), "\"position\" \"worldPosition\"", {"pCube1"}, 10)
        << "(11 0 0)";
    QTest::newRow("local position, particles moved")
        << cube + instancing(vectors("pos0", {1, 0, 0}), "\"position\" \"position\"", {"pCube1"}, 10)
        << "(1 0 0)";
    QTest::newRow("instancer moved")
        << cube + instancing(vectors("pos0", {1, 0, 0}), QByteArray(), {"pCube1"}, 0, 100) << "(101 0 0)";
    // The object's own placement lies inside the instance.
    QTest::newRow("object moved") << hiddenCube("pCube1", 50)
            + instancing(vectors("pos0", {1, 0, 0, 2, 0, 0}), QByteArray(), {"pCube1"})
                                  << "(1 50 0) (2 50 0)";
    // A visible original is drawn where it stands as well.
    QTest::newRow("visible original")
        << QByteArray(cube).replace("\tsetAttr \".v\" no;\n", "")
            + instancing(vectors("pos0", {3, 0, 0}), QByteArray(), {"pCube1"})
        << "(0 0 0) (3 0 0)";
    QTest::newRow("visibility channel")
        << cube + instancing(vectors("pos0", three) + doubles("visPP0", {1, 0, 1}), "\"visibility\" \"visPP\"",
                             {"pCube1"})
        << "(1 0 0) (0 0 3)";
    QTest::newRow("non-finite position at the origin")
        << cube + instancing("\tsetAttr \".pos0\" -type \"vectorArray\" 2 nan 0 0 1 1 1 ;\n", QByteArray(), {"pCube1"})
        << "(0 0 0) (1 1 1)";
}

void tst_Instancers::positions()
{
    QFETCH(QByteArray, scene);
    QFETCH(QString, expected);
    EvaluatedScene out;
    QVERIFY(evaluate(Header + scene, &out));
    QCOMPARE(drawnAt(out), expected);
}

void tst_Instancers::objectIndex_data()
{
    QTest::addColumn<QList<double>>("indices");
    QTest::addColumn<QString>("expected");
    // Object 0 stands at height 0, object 1 at height 10; indices past
    // either end take the nearest object.
    QTest::newRow("in range") << QList<double>{0, 1, 1} << "(1 0 0) (2 10 0) (3 10 0)";
    QTest::newRow("past the end") << QList<double>{5, 0, 1} << "(1 10 0) (2 0 0) (3 10 0)";
    QTest::newRow("negative") << QList<double>{-3, 1, 0} << "(1 0 0) (2 10 0) (3 0 0)";
    QTest::newRow("fractions truncated") << QList<double>{0.9, 1.2, 0} << "(1 0 0) (2 10 0) (3 0 0)";
    // Fewer indices than points: the rest take object 0.
    QTest::newRow("short array") << QList<double>{1} << "(1 10 0) (2 0 0) (3 0 0)";
}

void tst_Instancers::objectIndex()
{
    QFETCH(QList<double>, indices);
    QFETCH(QString, expected);
    const QByteArray perParticle = vectors("pos0", {1, 0, 0, 2, 0, 0, 3, 0, 0}) + doubles("instPP0", indices);
    const QByteArray scene = hiddenCube("a", 0) + hiddenCube("b", 10)
        + instancing(perParticle, "\"position\" \"worldPosition\" \"objectIndex\" \"instPP\"", {"a", "b"});
    EvaluatedScene out;
    QVERIFY(evaluate(Header + scene, &out));
    QCOMPARE(drawnAt(out), expected);
}

void tst_Instancers::rotationAndScale()
{
    // A quarter turn about y in degrees, doubled: the x axis goes to -2z.
    const QByteArray perParticle = vectors("pos0", {5, 0, 0}) + vectors("rotationPP0", {0, 90, 0})
        + vectors("scalePP0", {2, 2, 2});
    const QByteArray scene = hiddenCube("pCube1", 0)
        + instancing(perParticle, "\"position\" \"worldPosition\" \"rotation\" \"rotationPP\" \"scale\" \"scalePP\"",
                     {"pCube1"});
    EvaluatedScene out;
    QVERIFY(evaluate(Header + scene, &out));
    QCOMPARE(out.items.size(), size_t(1));
    const Mat4 &m = out.items.front().world;
    QVERIFY2(qAbs(m.m[0][0]) < 1e-9 && qAbs(m.m[0][2] + 2) < 1e-9, qPrintable(drawnAt(out)));
    QVERIFY(qAbs(m.m[1][1] - 2) < 1e-9);
    QCOMPARE(drawnAt(out), QStringLiteral("(5 0 0)"));
    // Radians where the instancer says so.
    EvaluatedScene radians;
    QByteArray inRadians = scene;
    inRadians.replace("createNode instancer -n \"instancer1\";\n",
                      "createNode instancer -n \"instancer1\";\n\tsetAttr \".rau\" 1;\n");
    inRadians.replace(vectors("rotationPP0", {0, 90, 0}), vectors("rotationPP0", {0, M_PI / 2, 0}));
    QVERIFY(evaluate(Header + inRadians, &radians));
    QCOMPARE(radians.items.size(), size_t(1));
    QVERIFY(qAbs(radians.items.front().world.m[0][2] + 2) < 1e-9);
}

void tst_Instancers::hostileCounts_data()
{
    QTest::addColumn<QByteArray>("perParticle");
    QTest::addColumn<int>("drawn");
    QTest::addColumn<QString>("warning");
    // A count the numbers do not bear out counts what they hold.
    QTest::newRow("count past the numbers") << array("pos0", "vectorArray", 1000000000, {1, 2, 3}) << 1 << QString();
    QTest::newRow("count past the numbers, part of a vector")
        << array("pos0", "vectorArray", 7, {1, 2, 3, 4}) << 1 << QString();
    QTest::newRow("negative count") << array("pos0", "vectorArray", -5, {1, 2, 3}) << 0 << QString();
    QTest::newRow("count of the numbers") << array("pos0", "vectorArray", 1, {1, 2, 3}) << 1 << QString();
    const int items = int(Budget::MaxDrawItems);
    for (int n : {items, items + 1}) {
        QList<double> points;
        points.reserve(3 * n);
        for (int i = 0; i < n; ++i)
            points << i << 0 << 0;
        // Particles past those that can be drawn are not kept.
        QTest::newRow(qPrintable(QStringLiteral("%1 points").arg(n)))
            << vectors("pos0", points) << items
            << (n > items ? QStringLiteral("particles past the first 250000") : QString());
    }
}

void tst_Instancers::hostileCounts()
{
    QFETCH(QByteArray, perParticle);
    QFETCH(int, drawn);
    QFETCH(QString, warning);
    EvaluatedScene out;
    QVERIFY(evaluate(Header + hiddenCube("pCube1", 0) + instancing(perParticle, QByteArray(), {"pCube1"}), &out));
    QCOMPARE(int(out.items.size()), drawn);
    if (!warning.isEmpty())
        QVERIFY(warned(out, warning.toUtf8().constData()));
}

void tst_Instancers::instancerBelowItsObject()
{
    // An instancer inside the group it instances would place itself
    // without end: the group is not drawn there, the rest is.
    QByteArray scene = "createNode transform -n \"group1\";\n" + hiddenCube("pCube1", 0)
        + instancing(vectors("pos0", {1, 0, 0}), QByteArray(), {"group1", "pCube1"});
    scene.replace("createNode instancer -n \"instancer1\";", "createNode instancer -n \"instancer1\" -p \"group1\";");
    scene += doubles("instPP0", {0}).replace("\tsetAttr \".", "setAttr \"particleShape1.");
    EvaluatedScene out;
    QVERIFY(evaluate(Header + scene, &out));
    QVERIFY(out.items.empty());
    QVERIFY(warned(out, "instancer \"instancer1\" instances \"group1\", above it; not drawn there"));
}

void tst_Instancers::pointsNotInTheFile()
{
    // A MASH network's points are worked out inside Maya.
    const QByteArray scene = hiddenCube("pCube1", 0)
        + "createNode MASH_Waiter -n \"MASH1\";\ncreateNode instancer -n \"MASH1_Instancer\";\n"
          "connectAttr \"MASH1.outputPoints\" \"MASH1_Instancer.inp\";\n"
          "connectAttr \"pCube1.m\" \"MASH1_Instancer.inh[0]\";\n";
    EvaluatedScene out;
    QVERIFY(evaluate(Header + scene, &out));
    QVERIFY(out.items.empty());
    QVERIFY(warned(out, "instancer \"MASH1_Instancer\": its points come from a MASH_Waiter"));
}

QTEST_GUILESS_MAIN(tst_Instancers)
#include "tst_instancers.moc"
