// File references: scene trees written here (a shot referencing a set that
// references a chair), read through the real files, their names under
// their namespaces, the shot's edits on top, and the references that
// cannot be read leaving the rest with one warning line each.

#include "common/testsupport.h"
#include "mayapreview/previewrenderer.h"
#include "mayapreview/geometry/shapes.h"
#include "mayapreview/math/previewbudget.h"
#include "mayapreview/references.h"
#include "preview/mbwriter.h"

#include <QDir>
#include <QImageReader>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace MayaPreview;
using namespace TestSupport;

namespace
{

// Scene texts begin with this so the unit statement comes ahead of the references; the rows that
// test units after the references put together their own opening.
const QByteArray Header = "//Maya ASCII 2020 scene\nrequires maya \"2020\";\ncurrentUnit -l centimeter -a degree -t film;\n";

// One drawable object: a transform, a mesh shape under it and a polyCube feeding the shape. Names
// derive from the argument, so cube("seat", 0) makes seat, seatShape and seatCube. Only the x
// translation is set, which is the value drawnAt() reads back, so giving each object its own x
// tells the objects apart in the expected strings.
QByteArray cube(const QByteArray &name, double x)
{
    return "createNode transform -n \"" + name + "\";\n\tsetAttr \".tx\" " + QByteArray::number(x)
        + ";\ncreateNode mesh -n \"" + name + "Shape\" -p \"" + name + "\";\ncreateNode polyCube -n \"" + name
        + "Cube\";\nconnectAttr \"" + name + "Cube.out\" \"" + name + "Shape.i\";\n"
        // Every file's objects are in the initial shading group, which
        // references share with the scene.
        + "connectAttr \"" + name + "Shape.iog\" \":initialShadingGroup.dsm\" -na;\n";
}

// The reference node's name is always the namespace plus "RN", and edits() has to be given that
// same name: namespace "spare" goes with "spareRN". The path goes into the quoted string
// unescaped. The flags are for extras such as "-dr 1", which defers loading.
QByteArray reference(const QByteArray &path, const QByteArray &nameSpace, const QByteArray &flags = QByteArray())
{
    return "file -r " + flags + " -ns \"" + nameSpace + "\" -rfn \"" + nameSpace + "RN\" -op \"v=0;\" -typ \"mayaAscii\" \""
        + path + "\";\n";
}

// The count must equal the number of edit records in items, since it is written ahead of them and
// not derived from them. The items arrive fully indented and escaped, and the closing semicolon is
// added here. Object paths in them use the namespaces as seen from the file that holds the edits,
// so set.ma writes "|spare:seat" while a shot writes "|set:chair:back".
QByteArray edits(const QByteArray &rn, const QByteArray &items, int count)
{
    return "createNode reference -n \"" + rn + "\";\n\tsetAttr \".ed\" -type \"dataReferenceEdits\" \n\t\t\"" + rn + "\"\n\t\t\""
        + rn + "\" " + QByteArray::number(count) + "\n" + items + ";\n";
}

// The x of every drawn object, sorted.
QString drawnAt(const EvaluatedScene &out)
{
    QList<double> xs;
    for (const DrawItem &item : out.items)
        xs << item.world.m[3][0];
    // Sorting keeps the expected strings independent of draw order. Equal values stay in the list,
    // so two objects at 1 must show up as "1 1" and a lost or doubled object changes the result.
    std::sort(xs.begin(), xs.end());
    QStringList s;
    for (double x : xs)
        s << QString::number(x);
    return s.join(QLatin1Char(' '));
}

// An n x n grid of quads as one inline mesh under "chair", written as Maya
// writes one: points, edges (horizontal ones first), faces by edges.
QByteArray gridChair(int n)
{
    QByteArray s = Header + "createNode transform -n \"chair\";\ncreateNode mesh -n \"chairShape\" -p \"chair\";\n";
    // n quads along a side need n + 1 points: gridChair(200) has 201 x 201 = 40401 points, 80400
    // edges and 40000 faces.
    const int v = n + 1;
    s += "\tsetAttr -s " + QByteArray::number(v * v) + " \".vt[0:" + QByteArray::number(v * v - 1) + "]\"";
    for (int j = 0; j < v; ++j) {
        for (int i = 0; i < v; ++i)
            s += ' ' + QByteArray::number(double(i) / n) + ' ' + QByteArray::number(double(j) / n) + " 0";
    }
    // Vertical edges are numbered after all horizontal ones, so the face loop adds this count to
    // reach them. The ranges written in the attribute names are inclusive, hence the "- 1" at each
    // upper end.
    const int horizontal = v * n, edges = horizontal + n * v;
    s += ";\n\tsetAttr -s " + QByteArray::number(edges) + " \".ed[0:" + QByteArray::number(edges - 1) + "]\"";
    for (int j = 0; j < v; ++j) {
        for (int i = 0; i < n; ++i)
            s += ' ' + QByteArray::number(j * v + i) + ' ' + QByteArray::number(j * v + i + 1) + " 0";
    }
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < v; ++i)
            s += ' ' + QByteArray::number(j * v + i) + ' ' + QByteArray::number((j + 1) * v + i) + " 0";
    }
    s += ";\n\tsetAttr -s " + QByteArray::number(n * n) + " \".fc[0:" + QByteArray::number(n * n - 1)
        + "]\" -type \"polyFaces\"";
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            // A face walks its border in one direction: along the bottom, up the right side (left
            // + 1), back along the top and down the left side. The last two run against the
            // direction their edges were written in, which the format marks as -edge - 1, so that
            // edge 0 can be reversed too. For n = 1 the edges are 0-1, 2-3, 0-2 and 1-3, and the
            // face is "f 4 0 3 -2 -3", visiting points 0, 1, 3, 2.
            const int bottom = j * n + i, top = (j + 1) * n + i, left = horizontal + j * v + i;
            s += " f 4 " + QByteArray::number(bottom) + ' ' + QByteArray::number(left + 1) + ' '
                + QByteArray::number(-top - 1) + ' ' + QByteArray::number(-left - 1);
        }
    }
    return s + ";\n";
}

// What a test can look at after readTree(): the scene with its references merged in, and the same
// scene evaluated for drawing.
struct Read {
    // Becomes true only when both reading and evaluating succeeded. Tests check it first, because
    // the other members may be empty or half filled otherwise.
    bool ok = false;
    MayaScene scene;
    EvaluatedScene evaluated;
    // Warnings of both stages, one to a line, with those from reading first. Filled only when ok
    // is true.
    QString warnings;
};

// Reads and evaluates one scene file along with what it references. A failure in either stage
// returns early with ok still false; the result itself is never null.
std::unique_ptr<Read> readTree(const QString &path, const QString &original = QString())
{
    auto r = std::make_unique<Read>();
    const QByteArray text = readFile(path);
    // The loader needs the scene's path besides its text, because relative references are looked
    // up from the scene's folder and a file that references itself is recognised by its path.
    ReferenceLoader loader((original.isEmpty() ? path : original).toStdString(), 1);
    std::string error;
    if (!readScene(text.constData(), size_t(text.size()), &r->scene, &error, 1, BytesDone(), &loader))
        return r;
    std::vector<std::string> warnings = r->scene.warnings;
    if (!evaluateScene(r->scene, std::string(), &r->evaluated, &error, 1))
        return r;
    // Collected into a copy, so the scene's own list keeps just the warnings from reading.
    warnings.insert(warnings.end(), r->evaluated.warnings.begin(), r->evaluated.warnings.end());
    QStringList w;
    for (const std::string &s : warnings)
        w << QString::fromStdString(s);
    r->warnings = w.join(QLatin1Char('\n'));
    r->ok = true;
    return r;
}

} // namespace

// Qt Test runs each private slot as a test, once per row of the _data slot of the same name.
// init() is special: it runs before every row, so each row starts with a fresh folder holding only
// chair.ma and set.ma.
class tst_References : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void sceneTrees_data();
    void sceneTrees();
    void foundAsMayaFindsThem_data();
    void foundAsMayaFindsThem();
    void cyclesAndDepthEnd();
    void sharedGeometry_data();
    void sharedGeometry();
    void binaryShot_data();
    void binaryShot();
    void throughThePlugin();

private:
    // Creates the missing parent folders first, so a test can name a file such as
    // "proj/scenes/chair.ma" directly. An empty result means the file could not be written, which
    // callers check with isEmpty().
    QString write(const QString &relative, const QByteArray &text)
    {
        const QString path = m_dir->filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        return writeFile(path, text) ? path : QString();
    }
    // Every scene of a test lives under this folder. Replacing or destroying the object deletes
    // the folder with its contents, so files of one row cannot be found by the next.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_References::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The chair: a seat at 0 and a back at 1; the set: the chair twice
    // (at its own place and moved by an edit), a floor at 10 and a camera.
    QVERIFY(!write("chair.ma", Header + cube("seat", 0) + cube("back", 1)).isEmpty());
    // On its own the set draws 0 1 1 10 20: the first chair at 0 and 1, the spare's back at 1, the
    // floor at 10, and the spare's seat moved from 0 to 20 by the edit. The camera is marked
    // renderable so that a shot can be expected to pick it.
    QVERIFY(!write("set.ma", Header + reference("chair.ma", "chair") + reference("chair.ma", "spare")
                                 + cube("floor", 10)
                                 + "createNode transform -n \"setcam\";\n\tsetAttr \".tz\" 50;\n"
                                   "createNode camera -n \"setcamShape\" -p \"setcam\";\n\tsetAttr \".rnd\" yes;\n"
                                 + edits("spareRN", "\t\t2 \"|spare:seat\" \"translate\" \" -type \\\"double3\\\" 20 0 0\"\n", 1))
                 .isEmpty());
}

void tst_References::sceneTrees_data()
{
    QTest::addColumn<QByteArray>("shot");
    QTest::addColumn<QString>("drawn");
    // An empty warning means that no warning at all is allowed, while an empty camera means that
    // the camera is not checked.
    QTest::addColumn<QString>("warning");
    QTest::addColumn<QString>("camera");

    // This camera is marked as not renderable, so rows that reference the set expect the set's
    // camera to be chosen over the shot's own.
    const QByteArray persp = "createNode transform -n \"persp\";\ncreateNode camera -n \"perspShape\" -p \"persp\";\n"
                             "\tsetAttr \".rnd\" no;\n";
    QTest::newRow("a chair")
        << QByteArray(Header + reference("chair.ma", "chair") + persp) << "0 1" << QString() << QString();
    QTest::newRow("nested, with the set's own edit and camera")
        << QByteArray(Header + reference("set.ma", "set") + persp) << "0 1 1 10 20" << QString() << "set:setcamShape";
    // The path goes through both namespaces, yet the edit sits on the shot's setRN. Only the first
    // chair's back moves, from 1 to 5; the spare's back stays at 1.
    QTest::newRow("the shot moves a nested chair")
        << QByteArray(Header + reference("set.ma", "set") + persp
                      + edits("setRN", "\t\t2 \"|set:chair:back\" \"translate\" \" -type \\\"double3\\\" 5 0 0\"\n", 1))
        << "0 1 5 10 20" << QString() << "set:setcamShape";
    // Hiding the floor removes the 10, and the prop adds the 30.
    QTest::newRow("the shot hides an object and adds its own")
        << QByteArray(Header + reference("set.ma", "set") + persp + cube("prop", 30)
                      + edits("setRN", "\t\t2 \"|set:floor\" \"visibility\" \" 0\"\n", 1))
        << "0 1 1 20 30" << QString() << "set:setcamShape";
    // Only the last of the four records carries a value to apply. The floor going from 10 to 11
    // shows that the reader got past the three before it without losing its place in the list.
    QTest::newRow("edits of another kind and placeholders pass")
        << QByteArray(Header + reference("set.ma", "set") + persp
                      + edits("setRN",
                              "\t\t1 \"|set:floor\" \"extra\" \"ex\" \" -at \\\"double\\\"\"\n"
                              "\t\t2 \"|set:floor\" \"translateX\" \" -av\"\n"
                              "\t\t5 4 \"setRN\" \"|set:floor.translateX\" \"setRN.placeHolderList[1]\" \"\"\n"
                              "\t\t2 \"|set:floor\" \"translate\" \" -type \\\"double3\\\" 11 0 0\"\n",
                              4))
        << "0 1 1 11 20" << QString() << "set:setcamShape";
    QTest::newRow("a missing reference leaves the rest")
        << QByteArray(Header + reference("gone.ma", "gone") + reference("chair.ma", "chair") + persp) << "0 1"
        << "reference \"gone.ma\" not found" << QString();
    // With no depth statement to say otherwise, the deferred flag alone keeps the chair out, and
    // this is not worth a warning.
    QTest::newRow("an unloaded reference is left out")
        << QByteArray(Header + reference("chair.ma", "chair", "-dr 1") + cube("own", 3) + persp) << "3" << QString()
        << QString();
    // Maya writes a loaded reference as a depth statement, then as a
    // deferred reference; the depth statement holds the saved state.
    const auto saved = [](const QByteArray &nameSpace, const QByteArray &flags) {
        // Here "-dr 1" in the flags marks the reference as saved unloaded, and empty flags mark it
        // as loaded.
        return "file -rdi 1 -ns \"" + nameSpace + "\" " + flags + " -rfn \"" + nameSpace
            + "RN\" -op \"v=0;\" -typ \"mayaAscii\" \"chair.ma\";\n";
    };
    QTest::newRow("loaded as Maya saves it")
        << QByteArray(Header + saved("chair", "") + reference("chair.ma", "chair", "-dr 1") + persp) << "0 1"
        << QString() << QString();
    QTest::newRow("unloaded as Maya saves it")
        << QByteArray(Header + saved("chair", "-dr 1") + reference("chair.ma", "chair", "-dr 1") + cube("own", 3)
                      + persp)
        << "3" << QString() << QString();
    // Both references name chair.ma, so the saved state has to be matched to the reference and not
    // to the file. Only the spare is read, giving one chair at 0 and 1.
    QTest::newRow("one of two loaded")
        << QByteArray(Header + saved("chair", "-dr 1") + saved("spare", "") + reference("chair.ma", "chair", "-dr 1")
                      + reference("chair.ma", "spare", "-dr 1") + persp)
        << "0 1" << QString() << QString();
    // The namespace and reference node match, but the depth is 2, so the statement describes a
    // reference inside another file. The shot's own deferred flag stands and the chair stays out.
    QTest::newRow("a nested reference's depth statement does not count")
        << QByteArray(Header + "file -rdi 2 -ns \"chair\" -rfn \"chairRN\" \"chair.ma\";\n"
                      + reference("chair.ma", "chair", "-dr 1") + cube("own", 3) + persp)
        << "3" << QString() << QString();
    // The units come after the references in Maya's files, in long or
    // short names.
    const QByteArray opening = "//Maya ASCII 2020 scene\nrequires maya \"2020\";\n";
    // The short names cm and deg must compare equal to the chair's centimeter and degree, and the
    // comparison has to use the units stated after the reference, or a warning would appear.
    QTest::newRow("units after the references")
        << QByteArray(opening + reference("chair.ma", "chair") + "currentUnit -l cm -a deg -t film;\n" + persp)
        << "0 1" << QString() << QString();
    // The chair is still drawn with its numbers as written, 0 and 1; the difference in units is
    // reported, not converted.
    QTest::newRow("other units after the references")
        << QByteArray(opening + reference("chair.ma", "chair") + "currentUnit -l meter -a degree -t film;\n" + persp)
        << "0 1" << "a reference under \"chair\" uses other units than the scene" << QString();
    // With no -ns flag the namespace is the file name without its suffix, so the connection can
    // name chair:seat. The extra transform has no shape and adds nothing to the drawn list.
    QTest::newRow("a namespace from the file name")
        << QByteArray(Header + "file -r -rfn \"chairRN\" -typ \"mayaAscii\" \"chair.ma\";\n" + persp
                      + "createNode transform -n \"x\";\nconnectAttr \"chair:seat.t\" \"x.t\";\n")
        << "0 1" << QString() << QString();
}

void tst_References::sceneTrees()
{
    QFETCH(QByteArray, shot);
    QFETCH(QString, warning);
    QFETCH(QString, camera);
    // Written next to chair.ma and set.ma, so the bare file names in the rows resolve.
    const QString path = write("shot.ma", shot);
    const std::unique_ptr<Read> r = readTree(path);
    QVERIFY(r->ok);
    // QTEST fetches the expected value from the "drawn" column itself, which is why that column
    // has no QFETCH above.
    QTEST(drawnAt(r->evaluated), "drawn");
    if (warning.isEmpty())
        QVERIFY2(r->warnings.isEmpty(), qPrintable(r->warnings));
    else
        QVERIFY2(r->warnings.contains(warning), qPrintable(r->warnings));
    // A nested object carries every namespace on the way down, outermost first, as the lookup of
    // set:chair:seat below requires.
    if (!camera.isEmpty())
        QCOMPARE(QString::fromStdString(r->evaluated.camera.name), camera);
    if (shot.contains("set.ma"))
        QVERIFY(r->scene.findNode("set:chair:seat") >= 0);
}

void tst_References::sharedGeometry_data()
{
    QTest::addColumn<bool>("pastTheBudget");
    QTest::newRow("one copy") << false;
    // Copies whose meshes, each counted, would fill the geometry budget.
    QTest::newRow("copies past the budget counted one by one") << true;
}

void tst_References::sharedGeometry()
{
    QFETCH(bool, pastTheBudget);
    // Large enough that a limited number of copies can pass the geometry budget.
    const QByteArray chair = gridChair(200);
    QVERIFY(!write("grid.ma", chair).isEmpty());
    MayaScene alone;
    std::string error;
    // The grid is read once without references to learn what its shape data costs, so the number
    // of copies follows the budget if either size changes.
    QVERIFY(readScene(chair.constData(), size_t(chair.size()), &alone, &error, 1));
    const int shape = alone.findNode("chairShape");
    QVERIFY(shape >= 0);
    const uint64_t bytes = shapeDataBytes(alone.nodes[size_t(shape)]);
    QVERIFY(bytes > 0);
    // The division rounds down, so one more copy already passes the budget and the second is
    // margin. With a budget of 100 and a mesh of 30 this gives 3 + 2 = 5 copies, or 150 if each
    // were counted.
    const int copies = pastTheBudget ? int(Budget::MaxGeometryBytes / bytes) + 2 : 1;
    QByteArray shot = Header;
    for (int k = 0; k < copies; ++k)
        shot += reference("grid.ma", "c" + QByteArray::number(k));
    const std::unique_ptr<Read> r = readTree(write("shot.ma", shot));
    QVERIFY(r->ok);
    // Together with the item count below, this shows that no copy was dropped for its size: shared
    // geometry must not be charged again for each reference.
    QVERIFY2(r->warnings.isEmpty(), qPrintable(r->warnings));
    QCOMPARE(int(r->evaluated.items.size()), copies);
    // The copies draw the one set of triangles.
    for (const DrawItem &item : r->evaluated.items)
        QCOMPARE(item.geometry.get(), r->evaluated.items.front().geometry.get());
}

void tst_References::binaryShot_data()
{
    QTest::addColumn<bool>("wide");
    QTest::addColumn<bool>("unloaded");
    QTest::addColumn<bool>("depthRecord");
    // The depth record holds the saved state and wins where there is one; the deferred flag
    // decides only without it. So a deferred reference with a loaded depth record is read, and the
    // same reference without the record is not.
    QTest::addColumn<bool>("deferred");
    QTest::addColumn<QString>("drawn");
    // Each case runs in both chunk layouts, FOR8 and FOR4, since the same records have to be read
    // from either.
    for (bool wide : {true, false}) {
        const QString flavour = wide ? QStringLiteral("FOR8 ") : QStringLiteral("FOR4 ");
        QTest::newRow(qPrintable(flavour + "loaded")) << wide << false << true << true << "0 1 3";
        QTest::newRow(qPrintable(flavour + "unloaded")) << wide << true << true << true << "3";
        QTest::newRow(qPrintable(flavour + "no depth record, deferred")) << wide << false << false << true << "3";
        QTest::newRow(qPrintable(flavour + "no depth record, not deferred")) << wide << false << false << false
                                                                             << "0 1 3";
    }
}

// A Maya binary shot referencing the ASCII chair, beside a cube of its own.
void tst_References::binaryShot()
{
    QFETCH(bool, wide);
    QFETCH(bool, unloaded);
    QFETCH(bool, depthRecord);
    QFETCH(bool, deferred);
    const MbWriter w(wide);
    // The shot's own cube at 3 is expected in every row, so a reader that stopped at the reference
    // record would fail even where the chair stays out.
    const QByteArray shot = w.scene({w.reference("chair.ma", "chair", "chairRN", unloaded, depthRecord, deferred),
                                     w.node("XFRM", "own", {}, {w.doubles("DBL3", "t", {3, 0, 0})}),
                                     w.node("DMSH", "ownShape", "own", {}),
                                     w.node("PCUB", "ownCube", {}, {}),
                                     w.connections({{"ownCube.out", "ownShape.i"}})});
    const std::unique_ptr<Read> r = readTree(write("shot.mb", shot));
    QVERIFY(r->ok);
    // Expected strings starting with 0 are the ones that include the chair's seat, which the last
    // check uses to tell whether the chair's nodes should exist.
    QFETCH(QString, drawn);
    QCOMPARE(drawnAt(r->evaluated), drawn);
    // An unloaded reference brings in no nodes at all.
    QCOMPARE(r->scene.findNode("chair:seat") >= 0, drawn.startsWith(QLatin1Char('0')));
}

void tst_References::foundAsMayaFindsThem_data()
{
    QTest::addColumn<QString>("chairAt"); // where the chair is written, under the temporary folder
    QTest::addColumn<QByteArray>("written"); // the path the shot names
    QTest::addColumn<QByteArray>("workspace"); // workspace.mel beside the shot, or nothing

    QTest::newRow("relative") << "assets/chair.ma" << QByteArray("assets/chair.ma") << QByteArray();
    // The "@" stands for the temporary folder, whose path is not known until the test runs; the
    // test replaces it.
    QTest::newRow("absolute") << "assets/chair.ma" << QByteArray("@/assets/chair.ma") << QByteArray();
    QTest::newRow("environment variable") << "assets/chair.ma" << QByteArray("$QMAYA_TEST_ASSETS/chair.ma") << QByteArray();
    QTest::newRow("braced and Windows variables")
        << "assets/chair.ma" << QByteArray("${QMAYA_TEST_ASSETS}/../assets/chair.ma") << QByteArray();
    QTest::newRow("percent variable") << "assets/chair.ma" << QByteArray("%QMAYA_TEST_ASSETS%/chair.ma") << QByteArray();
    // The "{2}" suffix is not part of the file name on disk and has to be removed before the
    // lookup.
    QTest::newRow("copy number dropped") << "chair.ma" << QByteArray("chair.ma{2}") << QByteArray();
    QTest::newRow("another machine's path, beside the scene")
        << "chair.ma" << QByteArray("X:/elsewhere/project/scenes/chair.ma") << QByteArray();
    // The shot sits in proj/work, so the chair is not beside it. It is found through the project's
    // "scene" rule, by its file name.
    QTest::newRow("another machine's path, in the project's scenes")
        << "proj/scenes/chair.ma" << QByteArray("/elsewhere/studio/proj/scenes/chair.ma")
        << QByteArray("workspace -fr \"scene\" \"scenes\";\n");
    // The same lookup with a rule that names another folder, so "scenes" cannot simply be assumed.
    QTest::newRow("a project rule of its own")
        << "proj/shots/chair.ma" << QByteArray("chair.ma") << QByteArray("workspace -fr \"scene\" \"shots\";\n");
}

void tst_References::foundAsMayaFindsThem()
{
    QFETCH(QString, chairAt);
    QFETCH(QByteArray, written);
    QFETCH(QByteArray, workspace);
    // A single seat at 4 differs from the chair init() writes, so picking up that one by mistake
    // would draw "0 1" and fail.
    QVERIFY(!write(chairAt, Header + cube("seat", 4)).isEmpty());
    // Set again for every row because the temporary folder changes, and before the read, which is
    // when the variable is expanded.
    qputenv("QMAYA_TEST_ASSETS", QFile::encodeName(m_dir->filePath("assets")));
    written.replace("@", QFile::encodeName(m_dir->path()));
    // Rows with a workspace put the shot one level below proj, where workspace.mel is written, so
    // the project has to be found from a parent folder.
    const QString shotFolder = workspace.isEmpty() ? QStringLiteral("shots") : QStringLiteral("proj/work");
    if (!workspace.isEmpty())
        QVERIFY(!write("proj/workspace.mel", workspace).isEmpty());
    const QString shot = write(shotFolder + "/shot.ma", Header + reference(written, "chair"));
    // Files beside the scene: the shot's own folder.
    // Relative paths and foreign ones by name are found beside the shot.
    if (!chairAt.contains(QLatin1Char('/')) || written.startsWith("assets/")) {
        // QFile::copy() does not create folders, so the target's folder comes first. For the
        // relative row the copy lands in shots/assets/chair.ma, which is where "assets/chair.ma"
        // leads from the shot.
        QVERIFY(QDir().mkpath(QFileInfo(m_dir->filePath(shotFolder + "/" + chairAt)).absolutePath()));
        QVERIFY(QFile::copy(m_dir->filePath(chairAt), m_dir->filePath(shotFolder + "/" + chairAt)));
    }
    const std::unique_ptr<Read> r = readTree(shot);
    QVERIFY(r->ok);
    QVERIFY2(r->warnings.isEmpty(), qPrintable(r->warnings));
    QCOMPARE(drawnAt(r->evaluated), QStringLiteral("4"));
}

void tst_References::cyclesAndDepthEnd()
{
    // a references b references a: refused once, with the reason.
    QVERIFY(!write("a.ma", Header + reference("b.ma", "b") + cube("inA", 1)).isEmpty());
    QVERIFY(!write("b.ma", Header + reference("a.ma", "a") + cube("inB", 2)).isEmpty());
    // Reading starts at a, goes into b and refuses a there. Each cube is therefore drawn exactly
    // once, at 1 and 2, and the read as a whole still succeeds.
    const std::unique_ptr<Read> cycle = readTree(m_dir->filePath("a.ma"));
    QVERIFY(cycle->ok);
    QCOMPARE(drawnAt(cycle->evaluated), QStringLiteral("1 2"));
    QVERIFY2(cycle->warnings.contains("references itself"), qPrintable(cycle->warnings));

    // A chain deeper than references nest: read as far as the depth goes.
    const int files = MaxReferenceDepth + 4;
    for (int i = 0; i < files; ++i) {
        // Each file references the next; the last one references nothing.
        const QByteArray next = i + 1 < files ? reference("d" + QByteArray::number(i + 1) + ".ma", "n") : QByteArray();
        QVERIFY(!write(QStringLiteral("d%1.ma").arg(i), Header + next + cube("c" + QByteArray::number(i), i)).isEmpty());
    }
    const std::unique_ptr<Read> deep = readTree(m_dir->filePath("d0.ma"));
    QVERIFY(deep->ok);
    // The scene itself is not counted as a level, hence the "+ 1". If the limit were 8, there
    // would be 12 files, and d0 to d8 would give 9 cubes.
    QCOMPARE(deep->evaluated.items.size(), size_t(MaxReferenceDepth + 1));
    QVERIFY2(deep->warnings.contains("nest deeper than"), qPrintable(deep->warnings));
}

void tst_References::throughThePlugin()
{
    // The plug-in renders a private copy: the chair beside the shot is
    // found all the same.
    PluginDir plugins;
    QVERIFY(plugins.isValid());
    // The test needs QMAYA_BIN_DIR to name the folder that holds the mayapreview program.
    plugins.configure(qEnvironmentVariable("QMAYA_BIN_DIR") + QLatin1String("/mayapreview"));
    // Has to come before the image is read, as Qt searches the library paths for a plug-in that
    // handles the format.
    QCoreApplication::addLibraryPath(plugins.root());
    // The camera looks down -z from x = 0.5, midway between the seat at 0 and the back at 1. The
    // cubes are one unit wide and meet there, so the chair covers the middle of the 64 x 64
    // picture.
    const QString shot = write("shot.ma", Header + reference("chair.ma", "chair")
                                              + "createNode transform -n \"cam\";\n\tsetAttr \".t\" -type \"double3\" 0.5 0 8;\n"
                                                "createNode camera -n \"camShape\" -p \"cam\";\n"
                                                "createNode resolution -n \"defaultResolution\";\n\tsetAttr \".w\" 64;\n\tsetAttr \".h\" 64;\n");
    QImageReader reader(shot);
    const QImage picture = reader.read();
    QVERIFY2(!picture.isNull(), qPrintable(reader.errorString()));
    // The centre pixel has some opacity only if the chair was found and drawn, as the shot has no
    // geometry of its own.
    QVERIFY(qAlpha(picture.pixel(32, 32)) > 0);
}

// Supplies main() with the application object. The moc file is included below because the Q_OBJECT
// class is declared in this source file and not in a header.
QTEST_MAIN(tst_References)
#include "tst_references.moc"
