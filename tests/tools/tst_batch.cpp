/*
 * Tests a command-line picture converter from the outside: each test starts a copy of the program
 * as a process of its own and checks the exit status, the error output and the files left behind.
 * initTestCase sets up the shared library, the renderer configuration and the lists m_good and
 * m_broken once, and the tests hold the counts in the program's closing line against those lists
 * or against small sets of their own. init empties the output and cache directories before every
 * test row, while cleanup puts the configuration back and requires an empty temporary directory.
 * run() is the usual way to start the program; tests that need the process in hand use QProcess
 * directly with the same environment and working directory.
 */
#include "common/testsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace TestSupport;

// Runs the built converter over a library it generates: hundreds of small
// scenes drawn by the built preview renderer, nested folders, names with
// blanks and letters beyond ASCII, broken scenes, files that are no
// pictures, and a symbolic link that leads back up the tree.
class tst_Batch : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls initTestCase once before everything else, init and cleanup around every data
    // row, and a slot ending in _data to fill the table of the test it is named after.
    void initTestCase();
    void init();
    void cleanup();
    void outputsEqualSingleConversions();
    void upToDateFilesSkipped();
    void workerCountKeepsOutputs_data();
    void workerCountKeepsOutputs();
    void shardsSplitTheLibrary_data();
    void shardsSplitTheLibrary();
    void reportListsEveryFile_data();
    void reportListsEveryFile();
    void cacheFlavourFollowsSize_data();
    void cacheFlavourFollowsSize();
    void earlierOutputsInTheTreeAreNoInputs();
    void clashingOutputsFail();
    void inputsNeverOverwritten();
    void timeoutPerFile();
    void usageErrors_data();
    void usageErrors();
    void stopSignalEndsEveryWorker_data();
    void stopSignalEndsEveryWorker();
    void writeFailuresReported_data();
    void writeFailuresReported();

private:
    // status is the exit code, or -1 when the process did not start, crashed or outlived the wait;
    // err is all it wrote to standard error.
    struct Run { int status; QByteArray err; };
    // Variables in extra win over those from environment().
    Run run(const QStringList &args, const QProcessEnvironment &extra = QProcessEnvironment()) const;
    QProcessEnvironment environment() const;
    QString program() const { return m_tree.filePath(QStringLiteral("bin/scene2png")); }
    // Swaps the renderer for a shell script until cleanup writes the usual configuration back.
    void useRenderer(const QByteArray &body);
    // Relative path -> bytes of every file below dir.
    static QMap<QString, QByteArray> contents(const QString &dir);
    // Tests pass relative patterns such as out/%s.png to the program, and this gives the absolute
    // path of the same place, as run() makes m_tree the working directory.
    QString out(const QString &name) const { return m_tree.filePath(QStringLiteral("out/") + name); }

    // Holds everything the tests make, the copied program included, and is deleted with the test
    // object.
    QTemporaryDir m_tree;
    QString m_lib;
    // TMPDIR of every process started here, so that leftovers of a run can be seen in one place.
    QString m_tmp;
    QString m_config;
    // The configuration as initTestCase wrote it; cleanup compares the file with it to see whether
    // a test changed it.
    QByteArray m_configContent;
    // Sorted, so that a fixed index names the same scene in every run.
    QStringList m_good;    // relative paths of the scenes that convert
    QStringList m_broken;  // relative paths of the ones that fail
};

// Writes a scene with one cube. The rotation grows with turn, for instance 14 and 22 degrees for
// turn 2, so scenes of equal size still differ in content and outputs swapped between files can be
// noticed. Width and height go into the render resolution, which sets the aspect of the picture.
static QByteArray cubeScene(int width, int height, int turn)
{
    return "//Maya ASCII 2020 scene\n"
           "createNode transform -n \"pCube1\";\n"
           "\tsetAttr \".r\" -type \"double3\" " + QByteArray::number(turn * 7) + " " + QByteArray::number(turn * 11) + " 0;\n"
           "createNode mesh -n \"pCubeShape1\" -p \"pCube1\";\n"
           "createNode polyCube -n \"polyCube1\";\n"
           "connectAttr \"polyCube1.out\" \"pCubeShape1.i\";\n"
           "select -ne :defaultResolution;\n\tsetAttr \".w\" " + QByteArray::number(width) + ";\n"
           "\tsetAttr \".h\" " + QByteArray::number(height) + ";\n";
}

void tst_Batch::initTestCase()
{
    const QString built = qEnvironmentVariable("QMAYA_BIN_DIR") + QLatin1String("/scene2png");
    const QString preview = qEnvironmentVariable("QMAYA_BIN_DIR") + QLatin1String("/mayapreview");
    const QString module = qEnvironmentVariable("QMAYA_PLUGIN_MODULE");
    // Without these three files no test can run, so the setup stops here and names the variables
    // to set.
    QVERIFY2(QFile::exists(built) && QFile::exists(module) && QFile::exists(preview),
             "QMAYA_BIN_DIR and QMAYA_PLUGIN_MODULE must name the build");
    QVERIFY(QDir().mkpath(m_tree.filePath(QStringLiteral("bin"))));
    QVERIFY(QDir().mkpath(m_tree.filePath(QStringLiteral("plugins/imageformats"))));
    // The program and the plugin are copied into a bin and plugins layout of their own, which lets
    // the tests rewrite the configuration beside the plugin without touching the build.
    QVERIFY(QFile::copy(built, program()));
    QVERIFY(QFile::copy(module, m_tree.filePath(QStringLiteral("plugins/imageformats/")) + QFileInfo(module).fileName()));
    m_config = m_tree.filePath(QStringLiteral("plugins/imageformats/mayaconfig.ini"));
    // A header line followed by the path of the renderer. useRenderer writes the same two lines
    // with another path.
    m_configContent = "<MayaRender>\n" + QFile::encodeName(preview) + '\n';
    QVERIFY(writeFile(m_config, m_configContent));
    m_tmp = m_tree.filePath(QStringLiteral("tmp"));
    m_lib = m_tree.filePath(QStringLiteral("library"));
    QVERIFY(QDir().mkpath(m_tmp));

    // 300 scenes in folders three deep, of several sizes and aspects.
    const QStringList folders{QString(), QStringLiteral("props"), QStringLiteral("props/small ones"),
                              QStringLiteral("Szenen/Gebäude"), QStringLiteral("Szenen/Gebäude/Dächer und Türme"),
                              QStringLiteral("chars/héros")};
    // The number picks folder, name and size. Scene 12 goes to the top folder (12 % 6 = 0) as
    // "shot 012.ma" (12 % 4 = 0) with 90 by 50 pixels, from 40 + 5 * 10 and 30 + 2 * 10. The
    // number is part of the name, so no two scenes share a path.
    for (int i = 0; i < 300; ++i) {
        const QString folder = folders.at(i % folders.size());
        const QString name = (i % 4 == 0 ? QStringLiteral("shot %1.ma") : QStringLiteral("asset_%1.ma")).arg(i, 3, 10, QLatin1Char('0'));
        const QString relative = folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
        QVERIFY(QDir().mkpath(m_lib + QLatin1Char('/') + folder));
        QVERIFY(writeFile(m_lib + QLatin1Char('/') + relative, cubeScene(40 + i % 7 * 10, 30 + i % 5 * 10, i)));
        m_good << relative;
    }
    // Broken scenes fail; files that are no pictures by their names are
    // not taken from a tree at all.
    const QList<QPair<QString, QByteArray>> broken{
        {QStringLiteral("broken.ma"), QByteArray("not a scene at all\n")},
        {QStringLiteral("props/cut off.mb"), QByteArray("FOR4\0\0\0", 7)},
        {QStringLiteral("Szenen/leer.ma"), QByteArray()},
        {QStringLiteral("chars/héros/garbage.ma"), QByteArray(3000, '\x01')},
    };
    for (const auto &file : broken) {
        QVERIFY(writeFile(m_lib + QLatin1Char('/') + file.first, file.second));
        m_broken << file.first;
    }
    // These two are in neither list. If the program took them as inputs, the counts in the closing
    // line would no longer match.
    QVERIFY(writeFile(m_lib + QLatin1String("/README.txt"), "notes\n"));
    QVERIFY(writeFile(m_lib + QLatin1String("/props/list.csv"), "a,b\n"));
    // Back up to the top, twice: each directory is still walked once.
    QVERIFY(QFile::link(QStringLiteral("../.."), m_lib + QLatin1String("/props/small ones/up")));
    // This link is absolute, while the one above is relative and resolved from its own folder, so
    // "../.." from "props/small ones" is the library's top. cacheFlavourFollowsSize needs this one
    // to reach the whole library from the chars folder.
    QVERIFY(QFile::link(m_lib, m_lib + QLatin1String("/chars/library")));
    m_good.sort();
}

void tst_Batch::init()
{
    // Removing a directory that does not exist counts as success, so this also holds before the
    // first test. Outputs left from an earlier row would be skipped as up to date and change the
    // counts, and usageErrors needs the directory to be absent.
    QVERIFY(QDir(m_tree.filePath(QStringLiteral("out"))).removeRecursively());
    QVERIFY(QDir(m_tree.filePath(QStringLiteral("cache"))).removeRecursively());
}

void tst_Batch::cleanup()
{
    // Runs after failed tests too, so a special renderer cannot leak into the next one.
    if (readFile(m_config) != m_configContent)
        QVERIFY(writeFile(m_config, m_configContent));
    // Every process had its TMPDIR here, so anything found now was left behind by the test that
    // just ended, including those whose renderers were killed.
    QCOMPARE(entries(m_tmp), QStringList());
}

QProcessEnvironment tst_Batch::environment() const
{
    // Starts from the caller's environment and changes only what would make results depend on the
    // machine or touch the user's own files.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), m_tmp);
    // Thumbnails written with --cache land in the test tree instead of the user's real cache.
    env.insert(QStringLiteral("XDG_CACHE_HOME"), m_tree.filePath(QStringLiteral("cache")));
    // A plugin path from the caller could make Qt load another build of the plugin than the copied
    // one.
    env.remove(QStringLiteral("QT_PLUGIN_PATH"));
    // With no display and no chosen platform plugin, the program has to work as it would on a
    // server.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return env;
}

tst_Batch::Run tst_Batch::run(const QStringList &args, const QProcessEnvironment &extra) const
{
    QProcess process;
    QProcessEnvironment env = environment();
    for (const QString &key : extra.keys())
        env.insert(key, extra.value(key));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(m_tree.path());
    process.start(program(), args);
    // Waits up to five minutes. If that runs out, the process is still alive, and the QProcess
    // destructor kills it on return. An exit code means nothing after a crash, hence the separate
    // -1, which no normal exit can give.
    if (!process.waitForFinished(300000) || process.exitStatus() != QProcess::NormalExit)
        return {-1, process.readAllStandardError()};
    return {process.exitCode(), process.readAllStandardError()};
}

void tst_Batch::useRenderer(const QByteArray &body)
{
    const QString renderer = writeScript(m_tree.filePath(QStringLiteral("special-renderer")), body);
    QVERIFY(writeFile(m_config, "<MayaRender>\n" + renderer.toLocal8Bit() + '\n'));
}

QMap<QString, QByteArray> tst_Batch::contents(const QString &dir)
{
    QMap<QString, QByteArray> files;
    // Hidden files are included so that a leftover partial file with a leading dot would show up
    // as well. Links to directories are not followed, and directories themselves are not listed. A
    // missing directory gives an empty map.
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Keys are relative to dir, so the trees of two runs can be compared directly although
        // they lie in different places. The map also keeps them sorted.
        files.insert(QDir(dir).relativeFilePath(path), readFile(path));
    }
    return files;
}

static QByteArray closingLine(int done, int skipped, int failed)
{
    // The last line of a run. Tests match it with endsWith when lines about failed files come
    // before it, and with equality when nothing else may be printed.
    return QStringLiteral("scene2png: %1 done, %2 skipped, %3 failed\n").arg(done).arg(skipped).arg(failed).toUtf8();
}

// The output names for a pattern ending in %s.png: the input's own extension stays, so
// "props/asset_001.ma" becomes "props/asset_001.ma.png". Sorted again after the suffix is added,
// to match the key order of contents().
static QStringList withPng(const QStringList &relativePaths)
{
    QStringList names;
    for (const QString &path : relativePaths)
        names << path + QLatin1String(".png");
    names.sort();
    return names;
}

// Every output is byte for byte what a conversion of that file alone
// writes; the broken files fail without stopping the run, each with a line.
void tst_Batch::outputsEqualSingleConversions()
{
    const Run batch = run({QStringLiteral("-r"), QStringLiteral("-j"), QStringLiteral("15"), QStringLiteral("-s"),
                           QStringLiteral("32"), QStringLiteral("-o"), QStringLiteral("out/%s.png"), m_lib});
    // Status 1 means that the run went through but some files failed; 2 is kept for usage errors.
    QCOMPARE(batch.status, 1);
    QVERIFY2(batch.err.endsWith(closingLine(m_good.size(), 0, m_broken.size())), batch.err.constData());
    for (const QString &broken : m_broken)
        QVERIFY2(batch.err.contains("scene2png: " + (m_lib + QLatin1Char('/') + broken).toUtf8() + ": "), batch.err.constData());
    // One line for each of the four broken files and the closing line make five, so converted
    // scenes must print nothing.
    QCOMPARE(batch.err.count('\n'), m_broken.size() + 1);

    const QMap<QString, QByteArray> outputs = contents(m_tree.filePath(QStringLiteral("out")));
    // Both lists are sorted, so this checks for missing and surplus files at once; a broken scene
    // that left an output would show here.
    QCOMPARE(outputs.keys(), withPng(m_good));
    const QString single = m_tree.filePath(QStringLiteral("single.png"));
    // Every seventh scene gives 43 single runs instead of 300 and, as seven shares no factor with
    // the name and size cycles, keeps the sample mixed.
    for (int i = 0; i < m_good.size(); i += 7) {
        const Run one = run({QStringLiteral("-s"), QStringLiteral("32"), m_lib + QLatin1Char('/') + m_good.at(i), single});
        QVERIFY2(one.status == 0, one.err.constData());
        QVERIFY2(outputs.value(m_good.at(i) + QLatin1String(".png")) == readFile(single), qPrintable(m_good.at(i)));
    }
    QFile::remove(single);
    QImage picture;
    QVERIFY(picture.loadFromData(outputs.first(), "PNG"));
    // -s sets the longer edge, and the other one follows from the aspect.
    QCOMPARE(qMax(picture.width(), picture.height()), 32);
}

// Modification time in nanoseconds, or -1 if the file cannot be examined. The fine unit matters
// because two runs can follow each other within the same second: 2 s and 5 ns give 2000000005.
static qint64 modifiedNs(const QString &path)
{
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    return qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
}

// A second run converts nothing; a touched file alone is converted again.
void tst_Batch::upToDateFilesSkipped()
{
    const QStringList args{QStringLiteral("-r"), QStringLiteral("-s"), QStringLiteral("32"), QStringLiteral("-o"),
                           QStringLiteral("out/%s.png"), m_lib};
    const Run first = run(args);
    QVERIFY2(first.err.endsWith(closingLine(m_good.size(), 0, m_broken.size())), first.err.constData());
    QMap<QString, qint64> times;
    for (const QString &name : m_good)
        times.insert(name, modifiedNs(out(name + QLatin1String(".png"))));

    const Run second = run(args);
    // Broken scenes have no output that could be up to date, so they are tried and fail again in
    // every run.
    QVERIFY2(second.err.endsWith(closingLine(0, m_good.size(), m_broken.size())), second.err.constData());
    for (const QString &name : m_good)
        QCOMPARE(modifiedNs(out(name + QLatin1String(".png"))), times.value(name));

    const QString touched = m_good.at(m_good.size() / 2);
    const QString touchedPath = m_lib + QLatin1Char('/') + touched;
    // Writes the same bytes back. Only the modification time changes, so the third run has to go
    // by time and not by content.
    QVERIFY(writeFile(touchedPath, readFile(touchedPath)));
    const Run third = run(args);
    QVERIFY2(third.err.endsWith(closingLine(1, m_good.size() - 1, m_broken.size())), third.err.constData());
    for (const QString &name : m_good) {
        const qint64 now = modifiedNs(out(name + QLatin1String(".png")));
        // Only the touched scene may have a newer output; for the rest even a rewrite with equal
        // bytes would move the time and fail here.
        QVERIFY2(name == touched ? now > times.value(name) : now == times.value(name), qPrintable(name));
    }
}

void tst_Batch::workerCountKeepsOutputs_data()
{
    QTest::addColumn<QString>("jobs");
    QTest::newRow("-j 1") << QStringLiteral("1");
    QTest::newRow("-j 2") << QStringLiteral("2");
    QTest::newRow("-j 15") << QStringLiteral("15");
    QTest::newRow("-j 64, more than files in some folders") << QStringLiteral("64");
}

// Outputs do not depend on how many workers made them: the same as the
// default run on every CPU.
void tst_Batch::workerCountKeepsOutputs()
{
    QFETCH(QString, jobs);
    // The two runs write to separate directories; in a shared one the second would find everything
    // up to date and convert nothing.
    const Run reference = run({QStringLiteral("-r"), QStringLiteral("-s"), QStringLiteral("32"), QStringLiteral("-o"),
                               QStringLiteral("out/all/%s.png"), m_lib});
    QCOMPARE(reference.status, 1);
    const Run counted = run({QStringLiteral("-r"), QStringLiteral("-j"), jobs, QStringLiteral("-s"), QStringLiteral("32"),
                             QStringLiteral("-o"), QStringLiteral("out/counted/%s.png"), m_lib});
    QVERIFY2(counted.err.endsWith(closingLine(m_good.size(), 0, m_broken.size())), counted.err.constData());
    const QMap<QString, QByteArray> all = contents(out(QStringLiteral("all")));
    // Two empty maps would also be equal, so the size is checked before the comparison.
    QCOMPARE(all.size(), m_good.size());
    QVERIFY(contents(out(QStringLiteral("counted"))) == all);
}

void tst_Batch::shardsSplitTheLibrary_data()
{
    QTest::addColumn<int>("shards");
    // One shard is the border case in which the split changes nothing. Seven shards are more than
    // there are broken scenes.
    for (int n : {1, 2, 4, 7})
        QTest::addRow("%d shards", n) << n;
}

// The shards' union is one run's output, and no file is in two shards.
void tst_Batch::shardsSplitTheLibrary()
{
    QFETCH(int, shards);
    const Run whole = run({QStringLiteral("-r"), QStringLiteral("-s"), QStringLiteral("32"), QStringLiteral("-o"),
                           QStringLiteral("out/whole/%s.png"), m_lib});
    QCOMPARE(whole.status, 1);
    QMap<QString, QByteArray> united;
    int failed = 0;
    // Shards count from zero, so two shards are 0/2 and 1/2.
    for (int k = 0; k < shards; ++k) {
        const QString dir = QStringLiteral("out/shard%1").arg(k);
        const Run part = run({QStringLiteral("-r"), QStringLiteral("--shard"), QStringLiteral("%1/%2").arg(k).arg(shards),
                              QStringLiteral("-s"), QStringLiteral("32"), QStringLiteral("-o"), dir + QLatin1String("/%s.png"), m_lib});
        // A shard exits with 0 if no broken scene falls into it. With seven shards and four broken
        // scenes that happens in at least three of them.
        QVERIFY2(part.status == 0 || part.status == 1, part.err.constData());
        const QMap<QString, QByteArray> files = contents(m_tree.filePath(dir));
        // A single shard rightly takes all the files, so the check starts at two.
        if (shards > 1)
            QVERIFY2(files.size() < m_good.size(), "one shard took everything");
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            QVERIFY2(!united.contains(it.key()), qPrintable(it.key()));
            united.insert(it.key(), it.value());
        }
        // One line per failed file, less the closing line. Failed scenes leave no output, so this
        // sum is what shows that each was tried in exactly one shard.
        failed += part.err.count('\n') - 1;
    }
    QVERIFY(united == contents(out(QStringLiteral("whole"))));
    QCOMPARE(failed, m_broken.size());
}

void tst_Batch::reportListsEveryFile_data()
{
    QTest::addColumn<QString>("report");
    QTest::newRow("JSON") << QStringLiteral("out/report.json");
    QTest::newRow("CSV") << QStringLiteral("out/report.csv");
}

// The report has a row for every file: done ones with their size, failed
// ones with their one-line reason; the gallery page is written beside it.
void tst_Batch::reportListsEveryFile()
{
    QFETCH(QString, report);
    const Run result = run({QStringLiteral("-r"), QStringLiteral("-s"), QStringLiteral("32"), QStringLiteral("-o"),
                            QStringLiteral("out/%s.png"), QStringLiteral("--report"), report, QStringLiteral("--gallery"),
                            QStringLiteral("out/index.html"), m_lib});
    QCOMPARE(result.status, 1);
    const QByteArray written = readFile(m_tree.filePath(report));
    QVERIFY(!written.isEmpty());
    QVERIFY(QFile::exists(out(QStringLiteral("index.html"))));
    const QByteArray gallery = readFile(out(QStringLiteral("index.html")));
    // Names go into the page escaped, so they have to be searched for in that form.
    for (const QString &name : m_broken)
        QVERIFY2(gallery.contains(name.toHtmlEscaped().toUtf8()), qPrintable(name));
    if (report.endsWith(QLatin1String(".csv"))) {
        // One header row, one row per file; the relative paths hold no commas.
        const QList<QByteArray> rows = written.trimmed().split('\n');
        // 300 good and 4 broken scenes with the header make 305 rows. Trimming first drops the
        // final line break, which would otherwise add an empty row, and a reason containing a line
        // break would spoil the count.
        QCOMPARE(rows.size(), m_good.size() + m_broken.size() + 1);
        for (const QString &name : m_broken)
            QVERIFY2(written.contains("," + name.toUtf8() + ",,failed,"), qPrintable(name));
        // The checks below read JSON only.
        return;
    }
    const QJsonArray rows = QJsonDocument::fromJson(written).array();
    // Text that does not parse gives an empty array and fails here. The count also rules out
    // duplicates, which the sets below would swallow: 304 rows that fill sets of 300 and 4 names
    // leave no room for a second row of any file.
    QCOMPARE(rows.size(), m_good.size() + m_broken.size());
    QSet<QString> failed, done;
    for (const QJsonValue &row : rows) {
        const QJsonObject object = row.toObject();
        QVERIFY(!object.isEmpty());
        if (object.value(QStringLiteral("outcome")).toString() == QLatin1String("failed")) {
            failed.insert(object.value(QStringLiteral("relative_path")).toString());
            const QString reason = object.value(QStringLiteral("reason")).toString();
            QVERIFY(!reason.isEmpty() && !reason.contains(QLatin1Char('\n')));
        } else {
            done.insert(object.value(QStringLiteral("relative_path")).toString());
            QCOMPARE(qMax(object.value(QStringLiteral("width")).toInt(), object.value(QStringLiteral("height")).toInt()), 32);
        }
    }
    QCOMPARE(failed, QSet<QString>(m_broken.cbegin(), m_broken.cend()));
    QCOMPARE(done, QSet<QString>(m_good.cbegin(), m_good.cend()));
}

void tst_Batch::cacheFlavourFollowsSize_data()
{
    QTest::addColumn<QStringList>("size");
    QTest::addColumn<QString>("flavour");
    QTest::addColumn<int>("edge");
    // The sizes sit on the borders between flavours: 128 is the last one for normal, and 129
    // already goes to large. The edge stays the requested size and is not rounded up to that of
    // the flavour, so 129 gives a picture of 129 and not 256.
    QTest::newRow("default") << QStringList() << QStringLiteral("large") << 256;
    QTest::newRow("-s 100") << QStringList{QStringLiteral("-s"), QStringLiteral("100")} << QStringLiteral("normal") << 100;
    QTest::newRow("-s 128") << QStringList{QStringLiteral("-s"), QStringLiteral("128")} << QStringLiteral("normal") << 128;
    QTest::newRow("-s 129") << QStringList{QStringLiteral("-s"), QStringLiteral("129")} << QStringLiteral("large") << 129;
    QTest::newRow("-s 512") << QStringList{QStringLiteral("-s"), QStringLiteral("512")} << QStringLiteral("x-large") << 512;
    QTest::newRow("-s 1024") << QStringList{QStringLiteral("-s"), QStringLiteral("1024")} << QStringLiteral("xx-large") << 1024;
}

// With --cache each scene's thumbnail lands in the desktop's cache at the
// flavour -s picks, each broken one as a failure record; current entries
// count as up to date.
void tst_Batch::cacheFlavourFollowsSize()
{
    QFETCH(QStringList, size);
    QFETCH(QString, flavour);
    QFETCH(int, edge);
    // Only a subfolder is passed, yet the counts below are those of the whole library, because of
    // the link in it.
    const QString folder = m_lib + QLatin1String("/chars");
    const QStringList args = QStringList{QStringLiteral("-r"), QStringLiteral("--cache")} + size + QStringList{folder};
    const Run first = run(args);
    QCOMPARE(first.status, 1);
    // The link back to the library's top is followed: everything below it.
    const int goodAll = m_good.size(), brokenAll = m_broken.size();
    QVERIFY2(first.err.endsWith(closingLine(goodAll, 0, brokenAll)), first.err.constData());
    const QString cache = m_tree.filePath(QStringLiteral("cache/thumbnails/"));
    // The cache is flat, so one entry per scene means that equal file names in different folders
    // did not collide and that no scene was stored twice.
    QCOMPARE(entries(cache + flavour).size(), goodAll);
    QCOMPARE(entries(cache + QLatin1String("fail/qmaya-imageformat")).size(), brokenAll);
    QImage thumbnail;
    QVERIFY(thumbnail.load(cache + flavour + QLatin1Char('/') + entries(cache + flavour).first(), "PNG"));
    QCOMPARE(qMax(thumbnail.width(), thumbnail.height()), edge);
    // The thumbnail standard keeps the modification time of the original under this key, which is
    // how a reader tells a current thumbnail from an outdated one.
    QVERIFY(!thumbnail.text(QStringLiteral("Thumb::MTime")).isEmpty());

    const Run second = run(args);
    // A failure record does not turn a broken scene into a skipped one: it still counts as failed.
    QVERIFY2(second.err.endsWith(closingLine(0, goodAll, brokenAll)), second.err.constData());
}

// Pictures left by an earlier run into the library itself are not taken
// for inputs the next time.
void tst_Batch::earlierOutputsInTheTreeAreNoInputs()
{
    // Lies below out, so init removes it and the shared library stays untouched.
    const QString lib = m_tree.filePath(QStringLiteral("out/lib"));
    QVERIFY(QDir().mkpath(lib + QLatin1String("/sub")));
    QVERIFY(writeFile(lib + QLatin1String("/sub/a.ma"), cubeScene(40, 30, 1)));
    QVERIFY(writeFile(lib + QLatin1String("/b.ma"), cubeScene(40, 30, 2)));
    // An ordinary picture is a valid input here, so the extension alone cannot tell inputs from
    // earlier outputs.
    QVERIFY(QImage(8, 8, QImage::Format_ARGB32).save(lib + QLatin1String("/photo.png")));
    const QStringList args{QStringLiteral("-r"), QStringLiteral("-s"), QStringLiteral("16"), QStringLiteral("-o"),
                           lib + QLatin1String("/thumbs/%s.png"), lib};
    const Run first = run(args);
    QVERIFY2(first.err == closingLine(3, 0, 0), first.err.constData());
    const Run second = run(args);
    // Still three files. Had the thumbs folder been walked, its three pictures would have been
    // added as inputs.
    QVERIFY2(second.err == closingLine(0, 3, 0), second.err.constData());
    QCOMPARE(entries(lib + QLatin1String("/thumbs")), (QStringList{QStringLiteral("b.ma.png"), QStringLiteral("photo.png.png"), QStringLiteral("sub")}));
}

// Two inputs whose outputs would be one file: the second fails.
void tst_Batch::clashingOutputsFail()
{
    const QString a = m_tree.filePath(QStringLiteral("out/a")), b = m_tree.filePath(QStringLiteral("out/b"));
    QVERIFY(QDir().mkpath(a) && QDir().mkpath(b));
    QVERIFY(writeFile(a + QLatin1String("/same.ma"), cubeScene(40, 30, 1)));
    QVERIFY(writeFile(b + QLatin1String("/same.ma"), cubeScene(60, 30, 2)));
    // For files named directly, %s is just the file name, so both inputs lead to
    // out/thumbs/same.ma.png.
    const Run result = run({QStringLiteral("-s"), QStringLiteral("16"), QStringLiteral("-o"),
                            QStringLiteral("out/thumbs/%s.png"), a + QLatin1String("/same.ma"), b + QLatin1String("/same.ma")});
    QCOMPARE(result.status, 1);
    QVERIFY2(result.err.contains("same.ma: its output ") && result.err.endsWith(closingLine(1, 0, 1)), result.err.constData());
    QImage image;
    QVERIFY(image.load(out(QStringLiteral("thumbs/same.ma.png"))));
    // Shows that the first input won: 40 by 30 at edge 16 gives 16 by 12, while the second scene,
    // 60 by 30, would give 16 by 8.
    QCOMPARE(image.size(), QSize(16, 12));
}

// An output pattern that leads back to the inputs is refused file by file.
void tst_Batch::inputsNeverOverwritten()
{
    const QString dir = m_tree.filePath(QStringLiteral("out/pictures"));
    QVERIFY(QDir().mkpath(dir));
    QImage picture(20, 10, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    QVERIFY(picture.save(dir + QLatin1String("/photo.png")));
    QVERIFY(QFile::link(dir + QLatin1String("/photo.png"), dir + QLatin1String("/link.png")));
    const QByteArray before = readFile(dir + QLatin1String("/photo.png"));
    // With the pattern ending in %s and no suffix, the output path of each picture is its own
    // path. The link is a case of its own, as writing to it would change or replace another input.
    const Run result = run({QStringLiteral("-r"), QStringLiteral("-s"), QStringLiteral("8"), QStringLiteral("-o"),
                            dir + QLatin1String("/%s"), dir});
    QCOMPARE(result.status, 1);
    QVERIFY2(result.err.contains("is the input") && result.err.endsWith(closingLine(0, 0, 2)), result.err.constData());
    QCOMPARE(readFile(dir + QLatin1String("/photo.png")), before);
    // Replacing the link by a regular file would leave photo.png intact and still lose an input.
    QVERIFY(QFileInfo(dir + QLatin1String("/link.png")).isSymLink());
}

// A renderer that hangs on one file costs that file its time limit, and
// the others are converted.
void tst_Batch::timeoutPerFile()
{
    const QString dir = m_tree.filePath(QStringLiteral("out/slow"));
    QVERIFY(QDir().mkpath(dir));
    for (int i = 0; i < 6; ++i)
        QVERIFY(writeFile(dir + QStringLiteral("/s%1.ma").arg(i), cubeScene(40, 30, i)));
    // The mark sits in a scene comment, so the file remains a proper scene.
    QVERIFY(writeFile(dir + QLatin1String("/hangs.ma"), cubeScene(40, 30, 9) + "// HANGS\n"));
    // The scene reaches the renderer as a copy of another name: its content tells.
    useRenderer("for a in \"$@\"; do [ -f \"$a\" ] && grep -q HANGS \"$a\" && sleep 300; done\n"
                "exec \"" + QFile::encodeName(qEnvironmentVariable("QMAYA_BIN_DIR")) + "/mayapreview\" \"$@\"");
    // Three workers for seven scenes: while one hangs, the others must go on taking files.
    const Run result = run({QStringLiteral("-r"), QStringLiteral("-j"), QStringLiteral("3"), QStringLiteral("--timeout"),
                            QStringLiteral("2"), QStringLiteral("-s"), QStringLiteral("16"), QStringLiteral("-o"),
                            QStringLiteral("out/slow-out/%s.png"), dir});
    QCOMPARE(result.status, 1);
    QVERIFY2(result.err.contains("hangs.ma: timed out after 2 s\n") && result.err.endsWith(closingLine(6, 0, 1)),
             result.err.constData());
    QCOMPARE(entries(out(QStringLiteral("slow-out"))).size(), 6);
}

void tst_Batch::usageErrors_data()
{
    QTest::addColumn<QStringList>("args");
    const QString pattern = QStringLiteral("out/%s.png");
    // The table may use m_lib, since data functions run after initTestCase.
    QTest::newRow("-r without pattern") << QStringList{QStringLiteral("-r"), m_lib};
    QTest::newRow("-j without pattern") << QStringList{QStringLiteral("-j"), QStringLiteral("2"), m_lib};
    QTest::newRow("-j 0") << QStringList{QStringLiteral("-j"), QStringLiteral("0"), QStringLiteral("-o"), pattern, m_lib};
    QTest::newRow("-j word") << QStringList{QStringLiteral("-j"), QStringLiteral("many"), QStringLiteral("-o"), pattern, m_lib};
    QTest::newRow("-j 513") << QStringList{QStringLiteral("-j"), QStringLiteral("513"), QStringLiteral("-o"), pattern, m_lib};
    // Shards count from zero, so 3/4 is the last of four.
    QTest::newRow("--shard 4/4") << QStringList{QStringLiteral("--shard"), QStringLiteral("4/4"), QStringLiteral("-o"), pattern, m_lib};
    QTest::newRow("--shard -1/4") << QStringList{QStringLiteral("--shard"), QStringLiteral("-1/4"), QStringLiteral("-o"), pattern, m_lib};
    QTest::newRow("--shard 1/0") << QStringList{QStringLiteral("--shard"), QStringLiteral("1/0"), QStringLiteral("-o"), pattern, m_lib};
    QTest::newRow("--shard 1") << QStringList{QStringLiteral("--shard"), QStringLiteral("1"), QStringLiteral("-o"), pattern, m_lib};
    QTest::newRow("--report .txt") << QStringList{QStringLiteral("--report"), QStringLiteral("r.txt"), QStringLiteral("-o"), pattern, m_lib};
    // One above the largest cache size tried in cacheFlavourFollowsSize.
    QTest::newRow("--cache -s 1025") << QStringList{QStringLiteral("--cache"), QStringLiteral("-s"), QStringLiteral("1025"), m_lib};
    QTest::newRow("pattern, no input") << QStringList{QStringLiteral("-o"), pattern};
}

void tst_Batch::usageErrors()
{
    QFETCH(QStringList, args);
    const Run result = run(args);
    QCOMPARE(result.status, 2);
    QVERIFY2(result.err.startsWith("scene2png: "), result.err.constData());
    // Arguments must be checked before anything is written. init has removed the directory, so its
    // presence would mean that the run had begun.
    QVERIFY(!QFile::exists(m_tree.filePath(QStringLiteral("out"))));
}

// A process that was killed is gone, or a zombie until its parent reaps it.
static bool isRunning(const QByteArray &pid)
{
    // The state letter follows the program name in parentheses, as in "123 (sleep) Z 1", where Z
    // marks a zombie. An empty result means that the process is gone.
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(pid)));
    return !stat.isEmpty() && !stat.contains(") Z ");
}

void tst_Batch::stopSignalEndsEveryWorker_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

// A stop signal ends every running worker with its renderer and their
// temporary directories, and then the run, by that signal.
void tst_Batch::stopSignalEndsEveryWorker()
{
    QFETCH(int, signal);
    const QString dir = m_tree.filePath(QStringLiteral("out/stuck"));
    const QString pids = m_tree.filePath(QStringLiteral("out/pids"));
    QVERIFY(QDir().mkpath(dir) && QDir().mkpath(pids));
    for (int i = 0; i < 8; ++i)
        QVERIFY(writeFile(dir + QStringLiteral("/s%1.ma").arg(i), cubeScene(40, 30, i)));
    // Each renderer leaves a file named after its own process id that holds the id of its sleeping
    // child, and then waits. This lets the test follow both generations after the signal.
    useRenderer("sleep 300 & echo $! > \"" + QFile::encodeName(pids) + "/$$\"; wait");
    QProcess process;
    process.setProcessEnvironment(environment());
    process.setWorkingDirectory(m_tree.path());
    // run() returns only after the process has ended, so the test starts it itself to be able to
    // signal it midway.
    process.start(program(), {QStringLiteral("-r"), QStringLiteral("-j"), QStringLiteral("4"), QStringLiteral("-o"),
                              QStringLiteral("out/stuck-out/%s.png"), dir});
    QVERIFY(process.waitForStarted());
    // Four files mean that all four workers are inside a renderer. A signal sent earlier could
    // arrive before there was anything to clean up. The other four scenes are still waiting and
    // must not be started afterwards.
    QTRY_COMPARE_WITH_TIMEOUT(entries(pids).size(), 4, 30000);
    QCOMPARE(entries(m_tmp).size(), 4);
    // Goes to the main process alone, so ending the workers and renderers is up to the program.
    QCOMPARE(::kill(pid_t(process.processId()), signal), 0);
    QVERIFY(process.waitForFinished(20000));
    // QProcess reports death by a signal as a crash. A program that caught the signal and then
    // returned an exit code would fail here.
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    for (const QString &renderer : entries(pids)) {
        // Killed processes can take a moment to disappear, so both checks are repeated for a while
        // before they count as failed.
        QTRY_VERIFY(!isRunning(renderer.toLatin1()));
        QTRY_VERIFY(!isRunning(readFile(pids + QLatin1Char('/') + renderer).trimmed()));
    }
    QCOMPARE(entries(m_tmp), QStringList());
    QVERIFY(!QFile::exists(out(QStringLiteral("stuck-out"))));
}

// The two ways of blocking an output: a plain file standing where a folder is needed, or a folder
// standing at the path of the picture itself.
enum class BatchWriteFault { FileWhereDirectoryGoes, DirectoryWhereOutputGoes };
// Lets the enum be stored in a test data column and fetched from it.
Q_DECLARE_METATYPE(BatchWriteFault)

void tst_Batch::writeFailuresReported_data()
{
    QTest::addColumn<BatchWriteFault>("fault");
    QTest::addColumn<int>("scenes");
    QTest::addColumn<QByteArray>("reason");
    // Five scenes are more than the three workers, so some files are taken up only after others
    // have failed; a single scene covers the run with nothing else to do.
    QTest::newRow("file where the directory goes, 1 scene") << BatchWriteFault::FileWhereDirectoryGoes << 1
                                                            << QByteArray("cannot make the directory ");
    QTest::newRow("file where the directory goes, 5 scenes") << BatchWriteFault::FileWhereDirectoryGoes << 5
                                                             << QByteArray("cannot make the directory ");
    QTest::newRow("directory where the output goes, 1 scene") << BatchWriteFault::DirectoryWhereOutputGoes << 1
                                                              << QByteArray("is a directory");
    QTest::newRow("directory where the output goes, 5 scenes") << BatchWriteFault::DirectoryWhereOutputGoes << 5
                                                               << QByteArray("is a directory");
}

// An output that cannot be written fails its file with one line naming the
// input and the cause, leaves no part of a picture, and the run goes on.
void tst_Batch::writeFailuresReported()
{
    QFETCH(BatchWriteFault, fault);
    QFETCH(int, scenes);
    QFETCH(QByteArray, reason);

    const QString lib = m_tree.filePath(QStringLiteral("unwritable"));
    const QString outDir = m_tree.filePath(QStringLiteral("unwritable-out"));
    // These directories lie outside out, so init does not clear them, and the remains of the
    // previous row have to go first.
    QVERIFY(QDir(lib).removeRecursively() && QDir(outDir).removeRecursively());
    QVERIFY(QDir().mkpath(lib + QLatin1String("/sub")));
    QStringList inputs;
    for (int i = 0; i < scenes; ++i) {
        inputs << lib + QStringLiteral("/sub/s%1.ma").arg(i);
        QVERIFY(writeFile(inputs.last(), cubeScene(40, 30, i)));
    }
    QString pattern = outDir + QLatin1String("/%s.png");
    if (fault == BatchWriteFault::FileWhereDirectoryGoes) {
        QVERIFY(QDir().mkpath(outDir));
        // The scenes are in sub, so their outputs need a folder of that name, which cannot be made
        // while this file exists.
        QVERIFY(writeFile(outDir + QLatin1String("/sub"), "a file, not a directory"));
    } else {
        for (int i = 0; i < scenes; ++i)
            QVERIFY(QDir().mkpath(outDir + QStringLiteral("/sub/s%1.ma.png").arg(i)));
    }

    QProcess process;
    process.setProcessEnvironment(environment());
    process.setWorkingDirectory(m_tree.path());
    process.start(program(), {QStringLiteral("-r"), QStringLiteral("-j"), QStringLiteral("3"), QStringLiteral("-o"), pattern, lib});
    QVERIFY(process.waitForFinished(300000));
    const QByteArray err = process.readAllStandardError();
    QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 1, err.constData());
    QVERIFY2(err.endsWith(closingLine(0, 0, scenes)), err.constData());
    for (const QString &input : inputs)
        QVERIFY2(err.contains("scene2png: " + input.toUtf8() + ": " + reason), err.constData());
    // One line per scene and the closing one: a failure must not be reported twice or spread over
    // several lines.
    QCOMPARE(err.count('\n'), scenes + 1);
    QStringList expected;
    if (fault == BatchWriteFault::FileWhereDirectoryGoes)
        expected << QStringLiteral("sub");
    // contents() lists files only, hidden ones too. The folders that block the outputs therefore
    // do not appear and the list is empty in that case, while in the other case the blocking file
    // is all that may remain.
    QCOMPARE(contents(outDir).keys(), expected);
}

// Starts a QCoreApplication, so the test itself needs no display; reading and writing QImage files
// works without a GUI application.
QTEST_GUILESS_MAIN(tst_Batch)
#include "tst_batch.moc"
