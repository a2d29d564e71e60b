// A scene evaluated once, its meshes' own data taken into their triangles
// as they are cut, against the same scene evaluated and kept: the same
// items, triangles and warnings, the geometry budget refusing the same
// meshes, and the data gone from exactly the meshes drawn from it.

#include "mayapreview/ascii/mayaasciiparser.h"
#include "mayapreview/evaluate/sceneevaluator.h"
#include "mayapreview/math/parallel.h"

#include <QtTest>

#include <cstring>

using namespace MayaPreview;

namespace
{

// A mesh of n x n quads at x, its data inline, as Maya writes one without
// history; hard edges unless soft.
QByteArray gridMesh(const QByteArray &name, int n, double x, bool soft = false)
{
    // Points per side: n = 2 gives 3, and so 9 points in all.
    const int v = n + 1;
    QByteArray s = "createNode transform -n \"" + name + "\";\n\tsetAttr \".t\" -type \"double3\" "
        + QByteArray::number(x) + " 0 0 ;\ncreateNode mesh -n \"" + name + "Shape\" -p \"" + name + "\";\n";
    s += "\tsetAttr -s " + QByteArray::number(v * v) + " \".vt[0:" + QByteArray::number(v * v - 1) + "]\"";
    for (int j = 0; j < v; ++j) {
        // Points run row by row, point (i, j) having index j * v + i, over a square from -0.5 to
        // 0.5. The z term keeps the surface from being flat: i = j = 1 gives 20 % 17 = 3 and so
        // 0.03, and it never exceeds 0.16.
        for (int i = 0; i < v; ++i)
            s += ' ' + QByteArray::number(double(i) / n - 0.5) + ' ' + QByteArray::number(double(j) / n - 0.5) + ' '
                + QByteArray::number(0.01 * ((i * 7 + j * 13) % 17));
    }
    // The third number of each edge: 1 for soft, 0 for hard.
    const QByteArray hard = soft ? " 1" : " 0";
    s += ";\n\tsetAttr -s " + QByteArray::number(2 * v * n) + " \".ed[0:" + QByteArray::number(2 * v * n - 1) + "]\"";
    // The edges along the rows come first, v * n of them, with edge j * n + i starting at point
    // (i, j). The face loop computes edge numbers from this order, so the two must change
    // together.
    for (int j = 0; j < v; ++j) {
        for (int i = 0; i < n; ++i)
            s += ' ' + QByteArray::number(j * v + i) + ' ' + QByteArray::number(j * v + i + 1) + hard;
    }
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < v; ++i)
            s += ' ' + QByteArray::number(j * v + i) + ' ' + QByteArray::number((j + 1) * v + i) + hard;
    }
    s += ";\n\tsetAttr -s " + QByteArray::number(n * n) + " \".fc[0:" + QByteArray::number(n * n - 1)
        + "]\" -type \"polyFaces\"";
    const int horizontal = v * n;
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            // A face walks bottom, right, top, left, with the last two backwards. A reversed edge
            // e is written as -e - 1, so that edge 0 can be reversed too. With n = 2 the first
            // face has bottom 0, top 2 and left 6, written "f 4 0 7 -3 -7".
            const int bottom = j * n + i, top = (j + 1) * n + i, left = horizontal + j * v + i;
            s += "\n\t\tf 4 " + QByteArray::number(bottom) + ' ' + QByteArray::number(left + 1) + ' '
                + QByteArray::number(-top - 1) + ' ' + QByteArray::number(-left - 1);
        }
    }
    // The mesh is still the current node here, which lets the rows below append setAttr lines for
    // its shape.
    return s + ";\n";
}

QByteArray grids(int count, int n)
{
    QByteArray s;
    // Each grid is 1 wide, so a step of 1.1 leaves a gap of 0.1 between neighbours.
    for (int i = 0; i < count; ++i)
        s += gridMesh("g" + QByteArray::number(i), n, 1.1 * i);
    return s;
}

// The scene is kept beside the result because the test counts afterwards which meshes still hold
// their data. A failed parse leaves ok false.
struct Run {
    bool ok = false;
    EvaluatedScene out;
    MayaScene scene;
};

// Each call parses the text into its own scene, so data taken by one run cannot be missing from
// the other. Both evaluators get the same threads and budget.
void evaluate(const QByteArray &text, bool once, int threads, uint64_t budget, Run *run)
{
    std::string error;
    if (!parseMayaAscii(text.constData(), size_t(text.size()), &run->scene, &error))
        return;
    run->ok = once ? evaluateSceneOnce(&run->scene, std::string(), &run->out, &error, threads, false, budget)
                   : evaluateScene(run->scene, std::string(), &run->out, &error, threads, false, budget);
}

// A mesh node with no mesh, or with an empty point list, counts as having no data.
int meshesWithData(const MayaScene &scene)
{
    int n = 0;
    for (const SceneNode &node : scene.nodes)
        n += node.type == "mesh" && node.mesh && !node.mesh->points.empty() ? 1 : 0;
    return n;
}

} // namespace

class EvaluateOnce : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sameResult_data();
    void sameResult();
};

void EvaluateOnce::sameResult_data()
{
    QTest::addColumn<QByteArray>("scene");
    QTest::addColumn<int>("threads");
    QTest::addColumn<qulonglong>("budget"); // 0: the default
    // The budget rows give -1, and the test then derives the number from the items drawn.
    QTest::addColumn<int>("taken");         // meshes whose data goes into their triangles

    // This mesh gets its shape from the connected polyCube and has no points written inline, so it
    // has no data of its own to take.
    const QByteArray cube = "createNode transform -n \"c\";\ncreateNode mesh -n \"cShape\" -p \"c\";\n"
                            "createNode polyCube -n \"pc\";\nconnectAttr \"pc.out\" \"cShape.i\";\n";
    // The one shape is parented under b as well as a: two drawn items, but a single mesh whose
    // data can be taken.
    const QByteArray instanced = gridMesh("a", 3, 0) + "createNode transform -n \"b\";\n\tsetAttr \".tx\" 2;\n"
                                 "parent -s -nc -r -add \"|a|aShape\" \"b\";\n";
    for (int threads : {1, 4}) {
        const QByteArray t = " on " + QByteArray::number(threads);
        QTest::newRow("one mesh" + t) << gridMesh("a", 2, 0) << threads << qulonglong(0) << 1;
        QTest::newRow("soft edges" + t) << gridMesh("a", 5, 0, true) << threads << qulonglong(0) << 1;
        QTest::newRow("fewer meshes than threads" + t) << grids(3, 4) << threads << qulonglong(0) << 3;
        // Cut a thread's worth at a time, and so in several batches.
        QTest::newRow("many small meshes" + t) << grids(40, 3) << threads << qulonglong(0) << 40;
        QTest::newRow("meshes past the batch bytes" + t) << grids(12, 60) << threads << qulonglong(0) << 12;
        // Above FacesPerRun faces: cut on every thread by itself.
        QTest::newRow("one mesh of many faces" + t) << gridMesh("big", 129, 0) << threads << qulonglong(0) << 1;
        // The large grid has 129 x 129 = 16641 faces. It and the five small ones make the 6 meshes
        // expected to give up their data.
        QTest::newRow("large and small" + t) << gridMesh("big", 129, 0) + grids(5, 3) << threads << qulonglong(0) << 6;
        QTest::newRow("instanced" + t) << instanced << threads << qulonglong(0) << 1;
        QTest::newRow("history" + t) << cube + gridMesh("a", 2, 3) << threads << qulonglong(0) << 1;
        // The .dsm line lands on the first mesh, which is expected to keep its data; only the
        // second gives its data up.
        QTest::newRow("smooth preview" + t) << gridMesh("a", 2, 0) + "\tsetAttr \".dsm\" 2;\n" + gridMesh("b", 2, 2)
                                            << threads << qulonglong(0) << 1;
        // Point 4 is the middle of the 3 x 3 points. A moved point does not stop the data from
        // being taken.
        QTest::newRow("tweaked" + t) << gridMesh("a", 2, 0) + "\tsetAttr \".pt[4]\" -type \"float3\" 0 0 1 ;\n"
                                     << threads << qulonglong(0) << 1;
        // The first mesh is marked intermediate and is not drawn, so its data stays and only the
        // second counts.
        QTest::newRow("original shape" + t)
            << gridMesh("a", 2, 0) + "\tsetAttr \".io\" yes;\n" + gridMesh("b", 2, 2) << threads << qulonglong(0) << 1;
        // Budgets that leave some of 10 meshes of 10 x 10 quads out: those
        // refused keep their data.
        for (qulonglong budget : {100000ull, 115000ull, 130000ull, 150000ull, 175000ull})
            QTest::newRow("budget " + QByteArray::number(budget) + t) << grids(10, 10) << threads << budget << -1;
    }
}

void EvaluateOnce::sameResult()
{
    QFETCH(QByteArray, scene);
    QFETCH(int, threads);
    QFETCH(qulonglong, budget);
    QFETCH(int, taken);
    const uint64_t bytes = budget ? budget : Budget::MaxGeometryBytes;
    Run kept, once;
    evaluate(scene, false, threads, bytes, &kept);
    evaluate(scene, true, threads, bytes, &once);
    QVERIFY(kept.ok);
    QVERIFY(once.ok);
    // Without this, two empty results would agree and the comparisons below would check nothing.
    QVERIFY(!kept.out.items.empty());
    QCOMPARE(once.out.warnings, kept.out.warnings);
    QCOMPARE(once.out.items.size(), kept.out.items.size());
    for (size_t i = 0; i < kept.out.items.size(); ++i) {
        const DrawItem &a = kept.out.items[i], &b = once.out.items[i];
        // Compares the bytes, with no tolerance: even 0.0 against -0.0 would fail. Both ways of
        // evaluating must do the same arithmetic.
        QVERIFY(std::memcmp(a.world.m, b.world.m, sizeof a.world.m) == 0);
        QVERIFY(a.geometry->positions == b.geometry->positions);
        QVERIFY(a.geometry->triangles == b.geometry->triangles);
        QVERIFY(a.geometry->normals == b.geometry->normals);
        QVERIFY(a.geometry->uvs == b.geometry->uvs);
        QVERIFY(a.geometry->colors == b.geometry->colors);
        QVERIFY(!a.geometry->triangleFaces.empty());
    }
    // Instances of one mesh share its triangles as before.
    for (size_t i = 1; i < kept.out.items.size(); ++i) {
        // Compares the geometry pointers, not their contents. In the instanced scene both items
        // must point at one geometry in either run.
        QCOMPARE(once.out.items[i].geometry == once.out.items[i - 1].geometry,
                 kept.out.items[i].geometry == kept.out.items[i - 1].geometry);
    }
    const int before = meshesWithData(kept.scene);
    const int after = meshesWithData(once.scene);
    if (taken < 0) {
        // Every mesh drawn has triangles of its own here.
        taken = int(kept.out.items.size());
        // Makes sure the budget really refused at least one mesh; otherwise the row would not test
        // refusal.
        QVERIFY(taken < before);
    }
    // The kept run gives the count before and the single run the count after, so the difference is
    // the number of meshes that lost their data.
    QCOMPARE(before - after, taken);
}

QTEST_GUILESS_MAIN(EvaluateOnce)
#include "tst_evaluateonce.moc"
