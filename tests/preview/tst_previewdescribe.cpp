// mayapreview --describe: the mesh instances a picture would hold, one JSON
// object a line, and what was left out.

#include "mayapreview/scenedescription.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace MayaPreview;

namespace
{

// Checks what the mayapreview program prints for --describe by running it as a separate process on
// scenes written to a temporary directory. cube() supplies the scene text, describe() runs the
// program and sorts its output into mesh lines and the closing "skipped" line, and meshText()
// flattens a mesh line for comparison with the table. jsonStrings stays in-process and calls
// jsonString directly. The program is looked up through the environment variable QMAYA_BIN_DIR,
// which has to be set before the tests run.
const QByteArray Header = "//Maya ASCII 2018 scene\nrequires maya \"2018\";\n"
                          "currentUnit -l centimeter -a degree -t film;\n";

// A cube of the given width under a transform moved to x.
QByteArray cube(const QByteArray &name, double width, double x, const QByteArray &parent = QByteArray())
{
    // Only the width is set, so height and depth keep polyCube's default of 1: width 2 gives a box
    // of 2 x 1 x 1. Node names are derived from `name` and connected without a path, so it has to
    // be unique within a scene.
    QByteArray s = "createNode transform -n \"" + name + "\"" + (parent.isEmpty() ? "" : " -p \"" + parent + "\"")
        + ";\n\tsetAttr \".t\" -type \"double3\" " + QByteArray::number(x) + " 0 0 ;\n"
        + "createNode mesh -n \"" + name + "Shape\" -p \"" + name + "\";\n"
        + "createNode polyCube -n \"" + name + "Cube\";\n\tsetAttr \".w\" " + QByteArray::number(width) + ";\n"
        + "connectAttr \"" + name + "Cube.out\" \"" + name + "Shape.i\";\n";
    return s;
}

struct Described {
    // Stays -1 when the scene cannot be written or the program does not start or finish, and is -1
    // after a crash as well, so a comparison with 0 fails in all these cases.
    int exitCode = -1;
    QList<QJsonObject> meshes;
    QStringList skipped;
    QStringList errors; // lines that are not what --describe writes
    QStringList files;  // left in the working directory
};

Described describe(const QByteArray &scene)
{
    Described d;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("scene.ma"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(Header + scene) < 0)
        return d;
    // Closing flushes the text to disk before the other process opens it.
    file.close();
    QProcess process;
    // Anything the program writes under a relative path lands in this directory, where the file
    // listing below finds it.
    process.setWorkingDirectory(dir.path());
    process.start(qEnvironmentVariable("QMAYA_BIN_DIR") + QLatin1String("/mayapreview"),
                  {QStringLiteral("--describe"), path});
    if (!process.waitForStarted() || !process.waitForFinished(-1))
        return d;
    d.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // Splitting text that ends in a line break leaves an empty last piece. That piece is the proof
    // of the final break and is removed, so that the last entry is the closing line.
    QList<QByteArray> lines = process.readAllStandardOutput().split('\n');
    if (lines.isEmpty() || !lines.last().isEmpty())
        d.errors << QStringLiteral("output does not end in a line break");
    else
        lines.removeLast();
    for (int i = 0; i < lines.size(); ++i) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(lines[i], &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject()) {
            d.errors << QStringLiteral("not a JSON object: ") + QString::fromUtf8(lines[i]);
            continue;
        }
        const QJsonObject o = doc.object();
        // The closing line is recognized by its position, not its content. It must hold a
        // "skipped" array even when nothing was skipped; a mesh line in its place is recorded as
        // an error.
        if (i + 1 == lines.size()) {
            if (!o.value(QLatin1String("skipped")).isArray())
                d.errors << QStringLiteral("last line without skipped: ") + QString::fromUtf8(lines[i]);
            for (const QJsonValue &v : o.value(QLatin1String("skipped")).toArray())
                d.skipped << v.toString();
        } else {
            d.meshes << o;
        }
    }
    // Listed before returning, because QTemporaryDir deletes the directory when it goes out of
    // scope.
    d.files = QDir(dir.path()).entryList(QDir::Files);
    d.files.removeAll(QStringLiteral("scene.ma"));
    return d;
}

// One line per mesh, such as "|a|aShape 8/6/12 [-0.5 -0.5 -0.5 0.5 0.5 0.5]". Six significant
// digits hide rounding noise in the box. A missing key reads as 0 or as empty text, so it shows up
// as a difference.
QString meshText(const QJsonObject &o)
{
    QStringList box;
    for (const QJsonValue &v : o.value(QLatin1String("bbox")).toArray())
        box << QString::number(v.toDouble(), 'g', 6);
    return QStringLiteral("%1 %2/%3/%4 [%5]")
        .arg(o.value(QLatin1String("path")).toString())
        .arg(o.value(QLatin1String("vertices")).toInt())
        .arg(o.value(QLatin1String("faces")).toInt())
        .arg(o.value(QLatin1String("triangles")).toInt())
        .arg(box.join(QLatin1Char(' ')));
}

} // namespace

class tst_PreviewDescribe : public QObject
{
    Q_OBJECT

private slots:
    void listsMeshes_data();
    void listsMeshes();
    void jsonStrings_data();
    void jsonStrings();
    void helpNamesTheOption();
};

void tst_PreviewDescribe::listsMeshes_data()
{
    QTest::addColumn<QByteArray>("scene");
    // Each mesh as "path V/F/T [box]", in the order drawn.
    QTest::addColumn<QStringList>("meshes");
    QTest::addColumn<QStringList>("skipped");

    // Six quads of two triangles each make the 12.
    QTest::newRow("one cube") << cube("a", 1, 0) << QStringList{QStringLiteral("|a|aShape 8/6/12 [-0.5 -0.5 -0.5 0.5 0.5 0.5]")}
                              << QStringList();
    // The -add keeps the shape under its first parent, so it is listed once per path. Under g and
    // a the box is centred at (1, 10, 0); under b it is centred at (-5, 0, 0), because a's
    // transform is not on that path.
    QTest::newRow("nested and instanced")
        << "createNode transform -n \"g\";\n\tsetAttr \".ty\" 10;\n" + cube("a", 2, 1, "g")
            + "createNode transform -n \"b\";\n\tsetAttr \".tx\" -5;\nparent -s -nc -r -add \"|g|a|aShape\" \"b\";\n"
        << QStringList{QStringLiteral("|g|a|aShape 8/6/12 [0 9.5 -0.5 2 10.5 0.5]"),
                       QStringLiteral("|b|aShape 8/6/12 [-6 -0.5 -0.5 -4 0.5 0.5]")}
        << QStringList();
    // Neither "h" nor "iShape" may appear, and leaving them out is not reported as skipped either.
    // The select -ne lines make the setAttr that follows apply to the named node.
    QTest::newRow("hidden and intermediate")
        << cube("a", 1, 0) + cube("h", 1, 3) + "select -ne \"h\";\n\tsetAttr \".v\" no;\n" + cube("i", 1, 6)
            + "select -ne \"iShape\";\n\tsetAttr \".io\" yes;\n"
        << QStringList{QStringLiteral("|a|aShape 8/6/12 [-0.5 -0.5 -0.5 0.5 0.5 0.5]")} << QStringList();
    // A mesh can be listed and reported at once: the unknown step passes its input on, so the cube
    // is still drawn.
    QTest::newRow("history not evaluated")
        << QByteArray("createNode transform -n \"c\";\ncreateNode mesh -n \"cShape\" -p \"c\";\n"
                      "createNode polyCube -n \"pc\";\ncreateNode polyMadeUpStep -n \"step\";\n"
                      "connectAttr \"pc.out\" \"step.ip\";\nconnectAttr \"step.out\" \"cShape.i\";\n")
        << QStringList{QStringLiteral("|c|cShape 8/6/12 [-0.5 -0.5 -0.5 0.5 0.5 0.5]")}
        << QStringList{QStringLiteral("history not evaluated: polyMadeUpStep on cShape, drawn as its input")};
    // A scene without meshes is no failure: listsMeshes still expects exit code 0, with the reason
    // in the closing line.
    QTest::newRow("nothing to draw") << QByteArray("createNode transform -n \"empty\";\n") << QStringList()
                                     << QStringList{QStringLiteral(
                                            "nothing to draw: the scene holds no polygon geometry the preview can draw")};
    // A path longer than 1024 bytes keeps its end.
    QByteArray nested, parent;
    QString full;
    // Each level adds 47 or 48 bytes including the bar, so with the cube's 15 the path comes to
    // 1445. The expected text is its last 1024 bytes behind three dots. The number in the name
    // keeps the parents distinct.
    for (int i = 0; i < 30; ++i) {
        const QByteArray name = "level" + QByteArray::number(i) + QByteArray(40, 'x');
        nested += "createNode transform -n \"" + name + "\"" + (parent.isEmpty() ? "" : " -p \"" + parent + "\"")
            + ";\n";
        full += QLatin1Char('|') + QString::fromLatin1(name);
        parent = name;
    }
    nested += cube("deep", 1, 0, parent);
    full += QStringLiteral("|deep|deepShape");
    QTest::newRow("long path") << nested
                               << QStringList{QStringLiteral("...") + full.right(1024)
                                              + QStringLiteral(" 8/6/12 [-0.5 -0.5 -0.5 0.5 0.5 0.5]")}
                               << QStringList();
    // Names from the file are any bytes: quotes, backslashes, non-UTF-8.
    QTest::newRow("names to escape") << cube("q\\\"t", 1, 0) + cube("caf\xe9", 1, 2)
                                     << QStringList{QStringLiteral("|q\"t|q\"tShape 8/6/12 [-0.5 -0.5 -0.5 0.5 0.5 0.5]"),
                                                    QStringLiteral("|caf\uFFFD|caf\uFFFDShape 8/6/12 [1.5 -0.5 -0.5 2.5 0.5 0.5]")}
                                     << QStringList();
}

void tst_PreviewDescribe::listsMeshes()
{
    QFETCH(QByteArray, scene);
    QFETCH(QStringList, meshes);
    QFETCH(QStringList, skipped);
    const Described d = describe(scene);
    QCOMPARE(d.exitCode, 0);
    // Malformed output is reported first, with the offending lines, before the comparisons that
    // would only show a missing mesh.
    QVERIFY2(d.errors.isEmpty(), qPrintable(d.errors.join(QLatin1Char('\n'))));
    QStringList got;
    for (const QJsonObject &o : d.meshes)
        got << meshText(o);
    QCOMPARE(got, meshes);
    QCOMPARE(d.skipped, skipped);
    QVERIFY2(d.files.isEmpty(), qPrintable(d.files.join(QLatin1Char(' ')))); // no picture
}

void tst_PreviewDescribe::jsonStrings_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("decoded");
    QTest::newRow("plain") << QByteArray("pCubeShape1") << QStringLiteral("pCubeShape1");
    QTest::newRow("quote and backslash") << QByteArray("a\"b\\c") << QStringLiteral("a\"b\\c");
    // JSON does not allow raw characters below 0x20 in a string, so the line break, the tab and
    // 0x01 have to be escaped and must decode to the same characters.
    QTest::newRow("control characters") << QByteArray("a\nb\tc\x01\x7f") << QStringLiteral("a\nb\tc\x01\x7f");
    QTest::newRow("two-byte UTF-8") << QByteArray("caf\xc3\xa9") << QStringLiteral("caf\u00e9");
    QTest::newRow("four-byte UTF-8") << QByteArray("\xf0\x9f\x98\x80") << QString::fromUtf8("\xf0\x9f\x98\x80");
    QTest::newRow("Latin-1 byte") << QByteArray("caf\xe9") << QStringLiteral("caf\uFFFD");
    // Invalid UTF-8 is replaced byte by byte: the two bytes of an unfinished three-byte character
    // give two U+FFFD, not one.
    QTest::newRow("cut short") << QByteArray("ab\xe2\x82") << QStringLiteral("ab\uFFFD\uFFFD");
    // An overlong form of "/", which a decoder must not accept as that character.
    QTest::newRow("overlong") << QByteArray("\xc0\xaf") << QStringLiteral("\uFFFD\uFFFD");
    // These bytes would spell U+D800, half of a surrogate pair and not a character by itself.
    QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << QStringLiteral("\uFFFD\uFFFD\uFFFD");
    // Would be U+110000, the first value beyond the Unicode range.
    QTest::newRow("past U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << QStringLiteral("\uFFFD\uFFFD\uFFFD\uFFFD");
    QTest::newRow("empty") << QByteArray() << QString();
}

void tst_PreviewDescribe::jsonStrings()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, decoded);
    const std::string json = jsonString(bytes.toStdString());
    QJsonParseError error;
    // The brackets turn the string into a complete document, since an array is accepted at the top
    // level by all versions of QJsonDocument. jsonString has to supply the quotes itself.
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray("[") + json.c_str() + "]", &error);
    QVERIFY2(error.error == QJsonParseError::NoError, json.c_str());
    QCOMPARE(doc.array().at(0).toString(), decoded);
}

void tst_PreviewDescribe::helpNamesTheOption()
{
    QProcess process;
    process.start(qEnvironmentVariable("QMAYA_BIN_DIR") + QLatin1String("/mayapreview"), {QStringLiteral("--help")});
    // Also fails when the program could not be started, so the text check below runs on the output
    // of a finished process.
    QVERIFY(process.waitForFinished(-1));
    QVERIFY(QString::fromUtf8(process.readAllStandardOutput()).contains(QLatin1String("--describe")));
}

QTEST_GUILESS_MAIN(tst_PreviewDescribe)
#include "tst_previewdescribe.moc"
