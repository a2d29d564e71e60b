/*
 * Runs the built converter as a child process and judges it from outside, by exit status, standard
 * error, the picture and the files left behind. initTestCase() builds a tree with the program, its
 * plug-in, a scene and a shell script as renderer; init() empties the working directory before
 * each row, and cleanup() restores the configuration and checks the temporary directory. Tests
 * that need only the result use run(), while those that act during the conversion keep the
 * QProcess themselves. The expected statuses are 0 for success, 1 for a failed read, 2 for wrong
 * usage and 3 for a failed write.
 */
#include "common/testsupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <csignal>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <fcntl.h>
#include <unistd.h>

using namespace TestSupport;

// Runs the built converter as a thumbnail host would: a copy of it in a tree
// of the test's own, beside a plug-in directory with its own configuration.
class tst_Scene2Png : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void converts_data();
    void converts();
    void usageErrors_data();
    void usageErrors();
    void readFailures_data();
    void readFailures();
    void writeFailureLeavesNothing();
    void writeFailures_data();
    void writeFailures();
    void largeSceneIsWhole_data();
    void largeSceneIsWhole();
    void standardOutput();
    void replacesEmptyFile();
    void timeoutEndsRendererGroup();
    void missingTemporaryDirectory();
    void inputKept_data();
    void inputKept();
    void specialOutputKept_data();
    void specialOutputKept();
    void lingeringHelperDoesNotDelay_data();
    void lingeringHelperDoesNotDelay();
    void stopSignalLeavesNothing_data();
    void stopSignalLeavesNothing();
    void pluginFurtherOnThePath_data();
    void pluginFurtherOnThePath();
    void replacesWithPermissions_data();
    void replacesWithPermissions();
    void rendererToldTheScene_data();
    void rendererToldTheScene();

private:
    // A status of -1 means that the converter did not end by itself: it was killed, crashed or ran
    // for over a minute. It matches no exit code that the tests expect.
    struct Run { int status; QByteArray out; QByteArray err; };
    Run run(const QStringList &args, const QString &tmpDir = QString(), const QString &command = QString()) const;
    // The converter, or a command (a shell) that starts it.
    void start(QProcess *process, const QStringList &args, const QString &tmpDir = QString(),
               const QString &command = QString()) const;
    QProcessEnvironment environment(const QString &tmpDir) const;
    // Makes the configured renderer a script with this body until cleanup().
    void useRenderer(const QByteArray &body);
    QString program() const { return m_tree.filePath(QStringLiteral("bin/scene2png")); }
    // Arguments for /bin/sh that run the converter with these under a file
    // size limit of 64 blocks: 32 KiB (dash) or 64 KiB (bash).
    QStringList withFileSizeLimit(const QStringList &args) const
    {
        // The shell takes the first argument after its script as $0, here the program, and the
        // rest as "$@", so names with spaces arrive whole. Through exec the converter replaces the
        // shell, and its exit status is what the test sees. The list only works with /bin/sh as
        // the command.
        return QStringList{QStringLiteral("-c"), QStringLiteral("ulimit -f 64; exec \"$0\" \"$@\""), program()} + args;
    }

    // Holds everything the tests share and is deleted with the test object. Scenes, scripts and
    // pictures that must not show up in a listing of m_work are put here directly.
    QTemporaryDir m_tree;
    // The converter's working directory. Many tests compare its whole listing, so whatever a test
    // leaves here can fail a later one.
    QString m_work;
    // Given to the converter as TMPDIR and expected to be empty after every test.
    QString m_tmp;
    QString m_config;
    // The configuration as first written, from which cleanup() undoes the change of renderer that
    // a test made.
    QByteArray m_configContent;
    QString m_scene;
    // What the standard renderer script delivers, and so what an unscaled conversion must give
    // back pixel by pixel.
    QImage m_picture;
};

void tst_Scene2Png::initTestCase()
{
    const QString built = qEnvironmentVariable("QMAYA_BIN_DIR") + QLatin1String("/scene2png");
    const QString module = qEnvironmentVariable("QMAYA_PLUGIN_MODULE");
    // A failure in initTestCase() makes QTest skip all the tests, so a wrong environment shows up
    // once, with this message.
    QVERIFY2(QFile::exists(built) && QFile::exists(module), "QMAYA_BIN_DIR and QMAYA_PLUGIN_MODULE must name the build");
    QVERIFY(QDir().mkpath(m_tree.filePath(QStringLiteral("bin"))));
    QVERIFY(QDir().mkpath(m_tree.filePath(QStringLiteral("plugins/imageformats"))));
    // QFile::copy() takes the permissions along, so the copy can be executed.
    QVERIFY(QFile::copy(built, program()));
    QVERIFY(QFile::copy(module, m_tree.filePath(QStringLiteral("plugins/imageformats/")) + QFileInfo(module).fileName()));
    m_config = m_tree.filePath(QStringLiteral("plugins/imageformats/mayaconfig.ini"));
    m_work = m_tree.filePath(QStringLiteral("current"));
    m_tmp = m_tree.filePath(QStringLiteral("tmp"));
    QVERIFY(QDir().mkpath(m_work));
    QVERIFY(QDir().mkpath(m_tmp));

    // The factors keep the channels in range without wrapping: the last pixel, (39, 19), is red
    // 234 and green 228. With every pixel opaque, alpha plays no part in the comparison.
    m_picture = QImage(40, 20, QImage::Format_ARGB32);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
            m_picture.setPixel(x, y, qRgba(x * 6, y * 12, 128, 255));
    const QString picture = m_tree.filePath(QStringLiteral("picture.tga"));
    QVERIFY(writeFile(picture, tga32(m_picture)));
    // The loop remembers the previous argument and so finds the one that follows -rd: after "-rd
    // /t/x/" the variable rd holds /t/x/. The script then copies the prepared picture into place
    // instead of drawing anything.
    const QString renderer = writeScript(m_tree.filePath(QStringLiteral("renderer")),
        "rd=; prev=; for a in \"$@\"; do [ \"$prev\" = -rd ] && rd=$a; prev=$a; done\n"
        "cp \"" + picture.toLocal8Bit() + "\" \"" + scriptPicturePath() + "\"");
    QVERIFY(writeFile(m_config, "<MayaRender>\n" + renderer.toLocal8Bit() + '\n'));
    m_configContent = readFile(m_config);
    // The space tests quoting on the way to the renderer, and the second dot tests the default
    // output name, which must lose only the last suffix.
    m_scene = m_work + QLatin1String("/my scene.v2.ma");
    // The scene asks for the picture's size, as a real renderer's picture
    // would follow it: -s keeps the aspect that the scene gives.
    QVERIFY(writeFile(m_scene, "//Maya ASCII 2020 scene\n"
                               "select -ne :defaultResolution;\n\tsetAttr \".w\" 40;\n\tsetAttr \".h\" 20;\n"));
}

void tst_Scene2Png::init()
{
    // Scenes are kept by their suffix. QFile::remove() does not take directories either, so a test
    // that makes a directory, or another name ending in .ma, has to remove it itself, as
    // readFailures() does.
    for (const QString &name : entries(m_work))
        if (!name.endsWith(QLatin1String(".ma")))
            QFile::remove(m_work + QLatin1Char('/') + name);
}

void tst_Scene2Png::cleanup()
{
    // Runs after failed tests too, so a special renderer never reaches the next test.
    if (readFile(m_config) != m_configContent)
        QVERIFY(writeFile(m_config, m_configContent));
    // Charges a file left in the temporary directory to the test that caused it. Tests that pass
    // another directory are not covered by this check.
    QCOMPARE(entries(m_tmp), QStringList());
}

tst_Scene2Png::Run tst_Scene2Png::run(const QStringList &args, const QString &tmpDir, const QString &command) const
{
    QProcess process;
    start(&process, args, tmpDir, command);
    // On a time-out the converter is still running here; the QProcess destructor kills it when the
    // function returns.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return {-1, {}, {}};
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

void tst_Scene2Png::start(QProcess *process, const QStringList &args, const QString &tmpDir,
                          const QString &command) const
{
    // Returns without waiting. The process belongs to the caller, who has to keep it alive until
    // the converter has ended.
    process->setProcessEnvironment(environment(tmpDir));
    process->setWorkingDirectory(m_work);
    process->start(command.isEmpty() ? program() : command, args);
}

QProcessEnvironment tst_Scene2Png::environment(const QString &tmpDir) const
{
    // Starts from the test's own environment, so that the converter still finds its libraries and
    // shell tools.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), tmpDir.isEmpty() ? m_tmp : tmpDir);
    // Otherwise a plug-in path set by the user could supply another Maya plug-in than the one in
    // the test's tree.
    env.remove(QStringLiteral("QT_PLUGIN_PATH"));
    // Without a display or a chosen platform, the converter has to manage as it would under a
    // daemon.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return env;
}

void tst_Scene2Png::useRenderer(const QByteArray &body)
{
    // Overwrites the script of the previous call but not the standard one, to which cleanup()
    // points the configuration back. A failed QVERIFY in this helper is recorded, yet returns only
    // from here, so the calling test goes on.
    const QString renderer = writeScript(m_tree.filePath(QStringLiteral("special-renderer")), body);
    QVERIFY(writeFile(m_config, "<MayaRender>\n" + renderer.toLocal8Bit() + '\n'));
}

void tst_Scene2Png::converts_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QSize>("size");

    QTest::newRow("default output name") << QStringList{QStringLiteral("my scene.v2.ma")}
                                         << QStringLiteral("my scene.v2.png") << QSize(40, 20);
    QTest::newRow("OUT argument") << QStringList{QStringLiteral("my scene.v2.ma"), QStringLiteral("a.png")}
                                  << QStringLiteral("a.png") << QSize(40, 20);
    QTest::newRow("-o") << QStringList{QStringLiteral("-o"), QStringLiteral("b.png"), QStringLiteral("my scene.v2.ma")}
                        << QStringLiteral("b.png") << QSize(40, 20);
    // The number bounds the longer side: the 40 x 20 scene becomes 10 x 5 with 10, and 80 x 40
    // with 80.
    QTest::newRow("-s shrinks, aspect kept") << QStringList{QStringLiteral("-s"), QStringLiteral("10"), QStringLiteral("my scene.v2.ma"), QStringLiteral("c.png")}
                                             << QStringLiteral("c.png") << QSize(10, 5);
    QTest::newRow("--size grows") << QStringList{QStringLiteral("--size"), QStringLiteral("80"), QStringLiteral("my scene.v2.ma"), QStringLiteral("d.png")}
                                  << QStringLiteral("d.png") << QSize(80, 40);
    // m_scene is already set, as initTestCase() runs before any table is filled. The full encoding
    // turns the space in the name into %20, which the converter has to undo.
    QTest::newRow("file URI") << QStringList{QUrl::fromLocalFile(m_scene).toString(QUrl::FullyEncoded), QStringLiteral("e.png")}
                              << QStringLiteral("e.png") << QSize(40, 20);
    QTest::newRow("with time limit") << QStringList{QStringLiteral("--timeout"), QStringLiteral("30"), QStringLiteral("my scene.v2.ma"), QStringLiteral("f.png")}
                                     << QStringLiteral("f.png") << QSize(40, 20);
}

void tst_Scene2Png::converts()
{
    QFETCH(QStringList, args);
    QFETCH(QString, output);
    QFETCH(QSize, size);

    const Run result = run(args);
    QVERIFY2(result.status == 0, result.err.constData());
    QImage image;
    QVERIFY(image.load(m_work + QLatin1Char('/') + output, "PNG"));
    QCOMPARE(image.size(), size);
    // Scaled pictures are checked for size only, since their pixels depend on the scaling.
    if (size == m_picture.size())
        QCOMPARE(image.convertToFormat(QImage::Format_ARGB32), m_picture);
}

void tst_Scene2Png::usageErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("nothing") << QStringList();
    // None of the names in this table exists, so status 2 instead of 1 also shows that arguments
    // are judged before any file is read.
    QTest::newRow("three positionals") << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    QTest::newRow("OUT and -o") << QStringList{QStringLiteral("-o"), QStringLiteral("x.png"), QStringLiteral("a"), QStringLiteral("b")};
    QTest::newRow("size not a number") << QStringList{QStringLiteral("-s"), QStringLiteral("big"), QStringLiteral("a")};
    QTest::newRow("size zero") << QStringList{QStringLiteral("-s"), QStringLiteral("0"), QStringLiteral("a")};
    QTest::newRow("negative timeout") << QStringList{QStringLiteral("--timeout"), QStringLiteral("-1"), QStringLiteral("a")};
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--colour"), QStringLiteral("a")};
}

void tst_Scene2Png::usageErrors()
{
    QFETCH(QStringList, args);
    const Run result = run(args);
    QCOMPARE(result.status, 2);
    QVERIFY(result.err.startsWith("scene2png: "));
    QCOMPARE(entries(m_work), QStringList{QStringLiteral("my scene.v2.ma")});
}

// Tells readFailures() what to put at the input's name before the run. A RegularFile without
// content is not created at all, and a Device is used as it stands.
enum class InputKind { RegularFile, Fifo, Directory, Device, OverFileSizeLimit };
Q_DECLARE_METATYPE(InputKind)

void tst_Scene2Png::readFailures_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<InputKind>("kind");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("reason"); // empty: any

    const QStringList limit{QStringLiteral("--timeout"), QStringLiteral("30")};
    QTest::newRow("missing file") << QStringLiteral("absent.ma") << InputKind::RegularFile << QByteArray() << QStringList()
                                  << QByteArray("No such file or directory");
    QTest::newRow("not a picture") << QStringLiteral("notes.txt") << InputKind::RegularFile << QByteArray("just words\n")
                                   << QStringList() << QByteArray();
    QTest::newRow("scene without picture") << QStringLiteral("empty.ma") << InputKind::RegularFile
                                           << QByteArray("//Maya ASCII 2020 scene\n") << QStringList() << QByteArray();
    // Nobody writes into the FIFO: it would be waited for without end.
    QTest::newRow("FIFO") << QStringLiteral("pipe.ma") << InputKind::Fifo << QByteArray() << QStringList()
                          << QByteArray("is a FIFO, not a regular file");
    QTest::newRow("FIFO, with time limit") << QStringLiteral("pipe.ma") << InputKind::Fifo << QByteArray() << limit
                                           << QByteArray("is a FIFO, not a regular file");
    QTest::newRow("directory") << QStringLiteral("folder.ma") << InputKind::Directory << QByteArray() << QStringList()
                               << QByteArray("is a directory");
    QTest::newRow("directory named as picture") << QStringLiteral("folder.png") << InputKind::Directory << QByteArray()
                                                << QStringList() << QByteArray("is a directory");
    // The scene's copy in the temporary directory goes past the limit.
    QTest::newRow("scene over the file size limit") << QStringLiteral("large.ma") << InputKind::OverFileSizeLimit
                                                    << "//Maya ASCII 2020 scene\n//" + QByteArray(200000, 'x') + '\n'
                                                    << QStringList() << QByteArray("(File size limit exceeded)");
    // Never ends: every read gives more.
    QTest::newRow("character device") << QStringLiteral("/dev/zero") << InputKind::Device << QByteArray() << QStringList()
                                      << QByteArray("is a character device, not a regular file");
}

void tst_Scene2Png::readFailures()
{
    QFETCH(QString, input);
    QFETCH(InputKind, kind);
    QFETCH(QByteArray, content);
    QFETCH(QStringList, options);
    QFETCH(QByteArray, reason);
    // For the device the input is an absolute name, so this path leads nowhere; the steps that
    // create or remove the input pass that row by.
    const QString path = m_work + QLatin1Char('/') + input;
    if (kind == InputKind::Fifo)
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (kind == InputKind::Directory)
        QVERIFY(QDir().mkpath(path));
    if (!content.isEmpty()) {
        QVERIFY(writeFile(m_work + QLatin1Char('/') + input, content));
        // The standard renderer would deliver a picture even for an empty scene. /bin/true
        // succeeds without writing one, which is the case wanted here.
        if (input == QLatin1String("empty.ma"))
            QVERIFY(writeFile(m_config + QLatin1String(".saved"), readFile(m_config))
                    && writeFile(m_config, "<MayaRender>\n/bin/true\n"));
    }
    QStringList args = options << input << QStringLiteral("out.png");
    QString command;
    // Only the child gets the limit, so the test itself can write the scene of a good 200000
    // bytes, which is past the limit under either shell.
    if (kind == InputKind::OverFileSizeLimit) {
        args = withFileSizeLimit(args);
        command = QStringLiteral("/bin/sh");
    }
    const Run result = run(args, QString(), command);
    // Put back before the result is checked, because a failed QVERIFY leaves the function at once.
    // The same goes for removing the input below, which init() would keep for its .ma suffix or
    // because it is a directory.
    if (QFile::exists(m_config + QLatin1String(".saved"))) {
        QVERIFY(writeFile(m_config, readFile(m_config + QLatin1String(".saved"))));
        QFile::remove(m_config + QLatin1String(".saved"));
    }
    if (kind == InputKind::Directory)
        QVERIFY(QDir().rmdir(path));
    else if (kind != InputKind::Device)
        QFile::remove(path);
    QVERIFY2(result.status == 1, result.err.constData());
    // The message names the input as it was typed, not as a resolved path.
    QVERIFY2(result.err.startsWith("scene2png: " + input.toLocal8Bit() + ": "), result.err.constData());
    // With an empty reason this only demands that the text ends in a line feed. The count makes
    // sure that there is exactly one line.
    QVERIFY2(result.err.endsWith(reason + '\n') && result.err.count('\n') == 1, result.err.constData());
    QVERIFY(!QFile::exists(m_work + QLatin1String("/out.png")));
}

void tst_Scene2Png::writeFailureLeavesNothing()
{
    // A directory that does not exist is a write failure, not a usage error, and the scene must be
    // left alone in the working directory.
    const Run result = run({QStringLiteral("my scene.v2.ma"), QStringLiteral("no/such/dir/out.png")});
    QCOMPARE(result.status, 3);
    QVERIFY(result.err.startsWith("scene2png: no/such/dir/out.png: "));
    QCOMPARE(entries(m_work), QStringList{QStringLiteral("my scene.v2.ma")});
}

// Chooses how writing the picture goes wrong: by a limit, by the device, or by a reader that
// leaves or never reads. The standard output cases use a FIFO too, so that the test holds its
// reading end.
enum class WriteFault {
    FileSizeLimit,
    FullDevice,
    FifoNeverRead,
    FifoReaderLeaves,
    StandardOutputReaderLeaves,
    StandardOutputNeverRead,
};
Q_DECLARE_METATYPE(WriteFault)

void tst_Scene2Png::writeFailures_data()
{
    QTest::addColumn<WriteFault>("fault");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QByteArray>("reason");

    // The PNG of 400 x 300 noise is larger than a pipe's buffer and than
    // the file size limit; the scene and the renderer's picture of 40 x 30
    // are well below it.
    const QStringList large{QStringLiteral("-s"), QStringLiteral("400")};
    const QStringList limit{QStringLiteral("--timeout"), QStringLiteral("30")};
    const QByteArray readerGone = "the reading process went away before the end (Broken pipe)";
    QTest::newRow("file size limit") << WriteFault::FileSizeLimit << large << QStringLiteral("big.png")
                                     << QByteArray("File too large");
    QTest::newRow("file size limit, with time limit") << WriteFault::FileSizeLimit << large + limit
                                                      << QStringLiteral("big.png") << QByteArray("File too large");
    QTest::newRow("file size limit, into an empty file") << WriteFault::FileSizeLimit << large
                                                         << QStringLiteral("empty.png") << QByteArray("File too large");
    QTest::newRow("full device") << WriteFault::FullDevice << large << QStringLiteral("/dev/full")
                                 << QByteArray("No space left on device");
    QTest::newRow("FIFO never read, with time limit") << WriteFault::FifoNeverRead
                                                      << large + QStringList{QStringLiteral("--timeout"), QStringLiteral("2")}
                                                      << QStringLiteral("out.png") << QByteArray("timed out after 2 s");
    QTest::newRow("FIFO whose reader leaves") << WriteFault::FifoReaderLeaves << large << QStringLiteral("out.png")
                                              << readerGone;
    QTest::newRow("FIFO whose reader leaves, with time limit") << WriteFault::FifoReaderLeaves << large + limit
                                                               << QStringLiteral("out.png") << readerGone;
    QTest::newRow("standard output whose reader leaves") << WriteFault::StandardOutputReaderLeaves << large
                                                         << QStringLiteral("-") << readerGone;
    QTest::newRow("standard output never read, with time limit")
        << WriteFault::StandardOutputNeverRead << large + QStringList{QStringLiteral("--timeout"), QStringLiteral("2")}
        << QStringLiteral("-") << QByteArray("timed out after 2 s");
}

// Waits, for long enough, for the first bytes in a pipe that the test
// reads, takes some and closes it while the converter has more to write.
static bool leaveAfterFirstBytes(int reader)
{
    // Waiting in poll() is needed because the reader is non-blocking: until the converter opens
    // the FIFO, read() would return 0 at once. The 30 seconds leave time for the rendering that
    // comes first.
    pollfd ready = {reader, POLLIN, 0};
    char chunk[4096];
    return ::poll(&ready, 1, 30000) == 1 && ::read(reader, chunk, sizeof chunk) > 0;
}

// Each write failure ends the run with status 3 and one line naming the
// output and the cause, never by a signal, and leaves no file behind.
void tst_Scene2Png::writeFailures()
{
    QFETCH(WriteFault, fault);
    QFETCH(QStringList, options);
    QFETCH(QString, output);
    QFETCH(QByteArray, reason);

    // Noise hardly compresses, which is what makes the PNG large enough to hit the limits.
    QImage noise(40, 30, QImage::Format_ARGB32);
    // A fixed start gives the same noise in every run. The unsigned product wraps at 2^32, and the
    // mask makes every pixel opaque: the first one is 0xff391c44.
    quint32 state = 12345;
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, (state = state * 1664525u + 1013904223u) | 0xff000000u);
    // Lies outside m_work, as does the scene, so the final listing shows only what the converter
    // left.
    const QString noiseTga = m_tree.filePath(QStringLiteral("noise.tga"));
    QVERIFY(writeFile(noiseTga, tga32(noise)));
    const QString scene = m_tree.filePath(QStringLiteral("noise.ma"));
    QVERIFY(writeFile(scene, "//Maya ASCII 2020 scene\n"
                             "select -ne :defaultResolution;\n\tsetAttr \".w\" 40;\n\tsetAttr \".h\" 30;\n"));
    useRenderer("rd=; prev=; for a in \"$@\"; do [ \"$prev\" = -rd ] && rd=$a; prev=$a; done\n"
                "cp \"" + QFile::encodeName(noiseTga) + "\" \"" + scriptPicturePath() + "\"");

    const bool toStandardOutput = fault == WriteFault::StandardOutputReaderLeaves
                               || fault == WriteFault::StandardOutputNeverRead;
    QString fifo;
    if (fault == WriteFault::FifoNeverRead || fault == WriteFault::FifoReaderLeaves)
        fifo = m_work + QLatin1Char('/') + output;
    else if (toStandardOutput)
        fifo = m_tree.filePath(QStringLiteral("standard-output"));
    int reader = -1;
    if (!fifo.isEmpty()) {
        QFile::remove(fifo);
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        // The reader must exist before the converter starts. O_NONBLOCK lets this open return
        // without a writer, and O_CLOEXEC keeps the reading end out of the child, where a copy of
        // it would keep the pipe from ever breaking.
        QVERIFY((reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) >= 0);
    }
    // Has a use only for empty.png; for "-" and /dev/full it names nothing real.
    const QString target = m_work + QLatin1Char('/') + output;
    if (output == QLatin1String("empty.png"))
        QVERIFY(writeFile(target, QByteArray()));

    QStringList args = options << scene << output;
    QString command;
    if (fault == WriteFault::FileSizeLimit) {
        args = withFileSizeLimit(args);
        command = QStringLiteral("/bin/sh");
    }
    QProcess process;
    // Opening a FIFO for writing waits for a reader, so this relies on the one opened above.
    if (toStandardOutput)
        process.setStandardOutputFile(fifo);
    start(&process, args, QString(), command);
    QVERIFY(process.waitForStarted());
    const bool readerLeft = fault == WriteFault::FifoReaderLeaves || fault == WriteFault::StandardOutputReaderLeaves;
    if (readerLeft) {
        const bool gotBytes = leaveAfterFirstBytes(reader);
        ::close(reader);
        // Marks the descriptor as closed before the check can leave the function, and keeps the
        // code below from closing it a second time.
        reader = -1;
        QVERIFY2(gotBytes, "no bytes came");
    }
    // The outcome is kept until the descriptor and the FIFO have been dealt with, and only then
    // checked.
    const bool ended = process.waitForFinished(60000);
    if (reader >= 0)
        ::close(reader);
    if (toStandardOutput)
        QFile::remove(fifo);
    QVERIFY2(ended, "the converter did not end");
    const QByteArray err = process.readAllStandardError();
    // SIGPIPE and SIGXFSZ kill a process by default, and that would show here as a crash instead
    // of an exit code.
    QVERIFY2(process.exitStatus() == QProcess::NormalExit, err.constData());
    QVERIFY2(process.exitCode() == 3, qPrintable(QString::number(process.exitCode()) + QLatin1Char(' ') + QString::fromLocal8Bit(err)));
    // An exact match, so even one more line from the converter or the renderer fails the test.
    QCOMPARE(err, "scene2png: " + QFile::encodeName(output) + ": " + reason + '\n');

    // What stood there before the run stays: the FIFO, or the empty file that a host made. A
    // half-written big.png must not remain.
    QStringList left{QStringLiteral("my scene.v2.ma")};
    if (fault == WriteFault::FifoNeverRead || fault == WriteFault::FifoReaderLeaves || output == QLatin1String("empty.png"))
        left << output;
    // The scene was put in first, but empty.png comes before it in the listing.
    left.sort();
    QCOMPARE(entries(m_work), left);
    // The file that the host made is still there and empty again, although part of the picture may
    // have been written into it.
    if (output == QLatin1String("empty.png"))
        QCOMPARE(QFileInfo(target).size(), 0);
}

void tst_Scene2Png::largeSceneIsWhole_data()
{
    QTest::addColumn<int>("size");
    // Around 2000 pixels, where pictures once came out in part.
    for (int size : {1000, 1999, 2000, 2001, 2048})
        QTest::addRow("%d pixels", size) << size;
}

// A scene drawn by the built preview renderer at a large size is the same
// picture as at a small one: the same size as asked, nothing missing.
void tst_Scene2Png::largeSceneIsWhole()
{
    QFETCH(int, size);

    // Hands every argument on unchanged, so the preview renderer is called just as the configured
    // one would be.
    useRenderer("exec \"" + QFile::encodeName(qEnvironmentVariable("QMAYA_BIN_DIR")) + "/mayapreview\" \"$@\"");
    const QString scene = m_tree.filePath(QStringLiteral("cube.ma"));
    // Sets up a mesh fed by a polyCube, and gives no size of its own.
    QVERIFY(writeFile(scene, "//Maya ASCII 2020 scene\n"
                             "createNode transform -n \"pCube1\";\n"
                             "createNode mesh -n \"pCubeShape1\" -p \"pCube1\";\n"
                             "createNode polyCube -n \"polyCube1\";\n"
                             "connectAttr \"polyCube1.out\" \"pCubeShape1.i\";\n"));
    // The small picture serves as the reference for the shape. The number bounds the longer side,
    // so at 2048 the 960 x 540 picture becomes 2048 x 1152.
    const Run small = run({QStringLiteral("-s"), QStringLiteral("200"), scene, QStringLiteral("small.png")});
    QVERIFY2(small.status == 0, small.err.constData());
    const Run large = run({QStringLiteral("-s"), QString::number(size), scene, QStringLiteral("large.png")});
    QVERIFY2(large.status == 0, large.err.constData());

    QImage reference, image;
    QVERIFY(reference.load(m_work + QLatin1String("/small.png"), "PNG"));
    QVERIFY(image.load(m_work + QLatin1String("/large.png"), "PNG"));
    // The scene sets no resolution: the renderer's 960 x 540.
    QCOMPARE(image.size(), QSize(960, 540).scaled(size, size, Qt::KeepAspectRatio));
    // Brought to exactly the reference's size, ignoring a rounding difference in the aspect, so
    // that both can be compared pixel by pixel.
    const QImage shrunk = image.scaled(reference.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                              .convertToFormat(QImage::Format_ARGB32);
    reference = reference.convertToFormat(QImage::Format_ARGB32);
    int covered = 0, differing = 0;
    for (int y = 0; y < reference.height(); ++y) {
        for (int x = 0; x < reference.width(); ++x) {
            // A pixel counts as drawn from half opacity on. Only the outline is compared, so
            // shading may differ between the two sizes.
            const bool inReference = qAlpha(reference.pixel(x, y)) >= 128;
            covered += inReference;
            differing += inReference != (qAlpha(shrunk.pixel(x, y)) >= 128);
        }
    }
    // At 200 x 112 there are 22400 pixels: more than 2240 must be drawn and fewer than 448 may
    // differ. The first test is needed because two empty pictures would agree perfectly.
    const int pixels = reference.width() * reference.height();
    QVERIFY2(covered > pixels / 10, "the small picture shows no cube");
    // Edges may fall either way; a missing band or tile would not.
    QVERIFY2(differing < pixels / 50, qPrintable(QStringLiteral("%1 of %2 pixels differ").arg(differing).arg(pixels)));
}

void tst_Scene2Png::standardOutput()
{
    // A dash as output means standard output. The listing at the end shows that no file was made,
    // neither one called "-" nor one under the default name.
    const Run result = run({QStringLiteral("my scene.v2.ma"), QStringLiteral("-")});
    QCOMPARE(result.status, 0);
    QImage image;
    // Decoding is strict about the start of the data, so nothing else may be printed ahead of the
    // picture.
    QVERIFY(image.loadFromData(result.out, "PNG"));
    QCOMPARE(image.convertToFormat(QImage::Format_ARGB32), m_picture);
    QCOMPARE(entries(m_work), QStringList{QStringLiteral("my scene.v2.ma")});
}

void tst_Scene2Png::replacesEmptyFile()
{
    // Thumbnail hosts create the output file before they start the converter.
    // Tumbler reads the result back through the file it made, so the bytes
    // must land in that very file, not in one renamed over it.
    const QString out = m_work + QLatin1String("/thumb.png");
    QFile hostFile(out);
    QVERIFY(hostFile.open(QIODevice::ReadWrite));
    const Run result = run({QStringLiteral("-s"), QStringLiteral("20"), m_scene, out});
    QCOMPARE(result.status, 0);
    QImage image;
    // Nothing has been read through this handle yet, so it starts at the first byte.
    QVERIFY(image.loadFromData(hostFile.readAll(), "PNG"));
    QCOMPARE(image.size(), QSize(20, 10));
}

// A process that was killed is gone, or a zombie until its parent reaps it.
static bool isRunning(const QByteArray &pid)
{
    // The state letter follows the program's name in brackets, hence the search for ") Z ". An
    // empty text means that the process has no entry any more.
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(pid)));
    return !stat.isEmpty() && !stat.contains(") Z ");
}

void tst_Scene2Png::timeoutEndsRendererGroup()
{
    const QString pidFile = m_work + QLatin1String("/pids");
    const QString saved = QString::fromLocal8Bit(readFile(m_config));
    // Writes the helper's process number first and its own second, then waits, so both are still
    // there when the limit of one second strikes.
    const QString slow = writeScript(m_tree.filePath(QStringLiteral("slow")),
        "sleep 300 & echo $! > \"" + pidFile.toLocal8Bit() + "\"; echo $$ >> \"" + pidFile.toLocal8Bit() + "\"; wait");
    QVERIFY(writeFile(m_config, "<MayaRender>\n" + slow.toLocal8Bit() + '\n'));
    const Run result = run({QStringLiteral("--timeout"), QStringLiteral("1"), QStringLiteral("my scene.v2.ma")});
    // The configuration goes back before any check can leave the function.
    QVERIFY(writeFile(m_config, saved.toLocal8Bit()));

    // Running out of time while rendering counts as a failed read. In writeFailures() the same
    // limit, reached while writing, gives status 3.
    QCOMPARE(result.status, 1);
    QVERIFY2(result.err.contains("timed out"), result.err.constData());
    QVERIFY(!QFile::exists(m_work + QLatin1String("/my scene.v2.png")));
    const QList<QByteArray> pids = readFile(pidFile).trimmed().split('\n');
    // Both numbers must have been written, or the loop below would prove nothing about the helper.
    QCOMPARE(pids.size(), 2);
    // Tries again for a while, as a killed process may need a moment to vanish.
    for (const QByteArray &pid : pids)
        QTRY_VERIFY(!isRunning(pid));
}

// Passes run() a temporary directory that is never created. cleanup() still looks into m_tmp, so
// it says nothing about the system's own directory.
void tst_Scene2Png::missingTemporaryDirectory()
{
    // A sandbox may hide the directory TMPDIR names; the system's own is used.
    const Run result = run({QStringLiteral("my scene.v2.ma"), QStringLiteral("g.png")},
                           m_tree.filePath(QStringLiteral("hidden/tmp")));
    QVERIFY2(result.status == 0, result.err.constData());
    QVERIFY(QFile::exists(m_work + QLatin1String("/g.png")));
}

// Says what link.png is. The two symbolic cases set up the same link and differ only in whether
// the arguments use it as output or as input.
enum class InputLink { None, HardLinkAsOutput, SymlinkAsOutput, SymlinkAsInput };
Q_DECLARE_METATYPE(InputLink)

void tst_Scene2Png::inputKept_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<InputLink>("link");
    QTest::addColumn<QString>("picture");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("message");

    const QString photo = QStringLiteral("photo.png");
    const QByteArray isInput = " is the input\n";
    // The default output name for photo.png is photo.png itself, so the name of the input alone is
    // enough to endanger it.
    QTest::newRow("default output name") << QStringList{QStringLiteral("-s"), QStringLiteral("16"), photo} << InputLink::None
                                         << photo << 2 << isInput;
    QTest::newRow("file URI, default output name") << QStringList{QUrl::fromLocalFile(m_work + QLatin1String("/photo.png")).toString()}
                                                   << InputLink::None << photo << 2 << isInput;
    QTest::newRow("same name") << QStringList{photo, photo} << InputLink::None << photo << 2 << isInput;
    QTest::newRow("./ path") << QStringList{photo, QStringLiteral("./photo.png")} << InputLink::None << photo << 2 << isInput;
    // Works because m_work is the directory called current, so the path leads out of it and back
    // in.
    QTest::newRow("-o through the parent") << QStringList{QStringLiteral("-o"), QStringLiteral("../current/photo.png"), photo}
                                           << InputLink::None << photo << 2 << isInput;
    QTest::newRow("same name, with time limit") << QStringList{QStringLiteral("--timeout"), QStringLiteral("30"), photo, photo}
                                                << InputLink::None << photo << 2 << isInput;
    QTest::newRow("hard link as output") << QStringList{photo, QStringLiteral("link.png")} << InputLink::HardLinkAsOutput
                                         << photo << 2 << isInput;
    QTest::newRow("symbolic link as output") << QStringList{photo, QStringLiteral("link.png")} << InputLink::SymlinkAsOutput
                                             << photo << 2 << isInput;
    QTest::newRow("input through a symbolic link") << QStringList{QStringLiteral("link.png"), photo} << InputLink::SymlinkAsInput
                                                   << photo << 2 << isInput;

    // A name as given that is no file is not read as the file QImageReader
    // would try next, the name with one of its suffixes: whichever of those
    // is the output stays as it was.
    const QString bare = QStringLiteral("photo");
    const QByteArray missing = "scene2png: photo: No such file or directory\n";
    // Here the default output would be photo.png, a file that exists but was not named as the
    // input; the run must end at the name as given, with status 1.
    QTest::newRow("named without suffix, default output name") << QStringList{QStringLiteral("-s"), QStringLiteral("16"), bare}
                                                               << InputLink::None << photo << 1 << missing;
    QTest::newRow("named without suffix, .png output") << QStringList{bare, photo} << InputLink::None << photo << 1 << missing;
    QTest::newRow("named without suffix, .bmp output") << QStringList{bare, QStringLiteral("photo.bmp")} << InputLink::None
                                                       << QStringLiteral("photo.bmp") << 1 << missing;
    QTest::newRow("named without suffix, -o .jpg") << QStringList{QStringLiteral("-o"), QStringLiteral("photo.jpg"), bare}
                                                   << InputLink::None << QStringLiteral("photo.jpg") << 1 << missing;
    QTest::newRow("named without suffix, with time limit") << QStringList{QStringLiteral("--timeout"), QStringLiteral("30"), bare}
                                                           << InputLink::None << photo << 1 << missing;
    QTest::newRow("named without suffix, hard link as output") << QStringList{bare, QStringLiteral("link.png")}
                                                               << InputLink::HardLinkAsOutput << photo << 1 << missing;
    QTest::newRow("named without suffix, symbolic link as output") << QStringList{bare, QStringLiteral("link.png")}
                                                                   << InputLink::SymlinkAsOutput << photo << 1 << missing;
}

void tst_Scene2Png::inputKept()
{
    QFETCH(QStringList, args);
    QFETCH(InputLink, link);
    QFETCH(QString, picture);
    QFETCH(int, status);
    QFETCH(QByteArray, message);

    const QString photo = m_work + QLatin1Char('/') + picture;
    const QString linkPath = m_work + QLatin1String("/link.png");
    // save() picks the format from the suffix. The file is then compared as bytes, so the loss in
    // a .jpg does not matter.
    QVERIFY(m_picture.save(photo));
    const QByteArray original = readFile(photo);
    // A hard link is the same file under a second name, which no comparison of paths or link
    // targets reveals. The symbolic link is relative and resolves within m_work.
    if (link == InputLink::HardLinkAsOutput)
        QCOMPARE(::link(QFile::encodeName(photo).constData(), QFile::encodeName(linkPath).constData()), 0);
    else if (link != InputLink::None)
        QVERIFY(QFile::link(picture, linkPath));

    const Run result = run(args);
    QVERIFY2(result.status == status, result.err.constData());
    QVERIFY2(result.err.startsWith("scene2png: ") && result.err.contains(message), result.err.constData());
    QCOMPARE(readFile(photo), original);
    QStringList expected{QStringLiteral("my scene.v2.ma"), picture};
    if (link != InputLink::None) {
        // link.png sorts before the scene, and the photo's names after it.
        expected.insert(0, QStringLiteral("link.png"));
        // The link must also stay what it was and not be replaced by a file of its own.
        QCOMPARE(QFileInfo(linkPath).isSymLink(), link != InputLink::HardLinkAsOutput);
    }
    QCOMPARE(entries(m_work), expected);
}

// What the output's name leads to before the run. The kind must be the same afterwards.
enum class SpecialOutput { FifoWithReader, FifoWithoutReader, Device, LinkToDevice };
Q_DECLARE_METATYPE(SpecialOutput)

void tst_Scene2Png::specialOutputKept_data()
{
    QTest::addColumn<SpecialOutput>("kind");
    QTest::addColumn<int>("status");

    QTest::newRow("FIFO with a reader") << SpecialOutput::FifoWithReader << 0;
    // Opening a FIFO for writing normally waits for a reader. No time limit is set here, so the
    // converter has to refuse by itself with status 3.
    QTest::newRow("FIFO without a reader") << SpecialOutput::FifoWithoutReader << 3;
    QTest::newRow("character device") << SpecialOutput::Device << 0;
    QTest::newRow("link to a character device") << SpecialOutput::LinkToDevice << 0;
}

// The output is written into what the name leads to, or refused; it is
// never replaced by a regular file.
void tst_Scene2Png::specialOutputKept()
{
    QFETCH(SpecialOutput, kind);
    QFETCH(int, status);

    QString target = m_work + QLatin1String("/out.png");
    // Keeps the name in m_work, while target may later change to /dev/null.
    const QByteArray name = QFile::encodeName(target);
    mode_t type = S_IFIFO;
    int reader = -1;
    if (kind == SpecialOutput::FifoWithReader || kind == SpecialOutput::FifoWithoutReader) {
        QCOMPARE(::mkfifo(name.constData(), 0600), 0);
        // Opened ahead of the run and non-blocking, so that the converter finds a reader without a
        // second process in the test.
        if (kind == SpecialOutput::FifoWithReader)
            QVERIFY((reader = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) >= 0);
    } else {
        // A copy of /dev/null where nodes can be made; otherwise /dev/null
        // itself, which nobody but root could replace anyway.
        type = S_IFCHR;
        // Making a device node takes privileges, so this usually fails for an ordinary user and
        // the test goes on with the system's node.
        if (::mknod(name.constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
            target = QStringLiteral("/dev/null");
    }
    QString output = target;
    if (kind == SpecialOutput::LinkToDevice) {
        output = m_work + QLatin1String("/link.png");
        QVERIFY(QFile::link(target, output));
    }

    const Run result = run({QStringLiteral("my scene.v2.ma"), output});
    QByteArray received;
    // Reading can wait until the converter has ended: 40 x 20 pixels are 3200 bytes even
    // uncompressed, well within a pipe's buffer. With the writer gone, read() returns 0 after the
    // last byte.
    if (reader >= 0) {
        char chunk[4096];
        for (ssize_t n; (n = ::read(reader, chunk, sizeof chunk)) > 0;)
            received.append(chunk, int(n));
        ::close(reader);
    }
    QVERIFY2(result.status == status, result.err.constData());
    if (status != 0)
        QVERIFY2(result.err.startsWith("scene2png: " + QFile::encodeName(output) + ": "), result.err.constData());
    struct stat after;
    // stat() follows links, so this looks at the FIFO or device itself and not at a link leading
    // to it.
    QCOMPARE(::stat(QFile::encodeName(target).constData(), &after), 0);
    QCOMPARE(after.st_mode & S_IFMT, type);
    // The type alone would not tell one character device from another, so the device number is
    // compared too.
    if (type == S_IFCHR)
        QCOMPARE(after.st_rdev, makedev(1, 3));
    if (kind == SpecialOutput::LinkToDevice)
        QVERIFY(QFileInfo(output).isSymLink());
    if (kind == SpecialOutput::FifoWithReader) {
        QImage image;
        QVERIFY(image.loadFromData(received, "PNG"));
        QCOMPARE(image.convertToFormat(QImage::Format_ARGB32), m_picture);
    }
}

void tst_Scene2Png::lingeringHelperDoesNotDelay_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::newRow("without time limit") << QStringList();
    // The limit is shorter than the helper's 30 seconds, so a converter that waited for the helper
    // would run into it and fail.
    QTest::newRow("with time limit") << QStringList{QStringLiteral("--timeout"), QStringLiteral("20")};
}

// A renderer may leave a helper running with every descriptor it was given;
// the result must not wait for the helper, nor be taken for a time-out.
void tst_Scene2Png::lingeringHelperDoesNotDelay()
{
    QFETCH(QStringList, options);

    const QString pidFile = m_work + QLatin1String("/helper-pid");
    // The script ends after copying the picture, while sleep lives on in the background with the
    // output descriptors it inherited.
    useRenderer("rd=; prev=; for a in \"$@\"; do [ \"$prev\" = -rd ] && rd=$a; prev=$a; done\n"
                "sleep 30 & echo $! > \"" + QFile::encodeName(pidFile) + "\"\n"
                "cp \"" + QFile::encodeName(m_tree.filePath(QStringLiteral("picture.tga"))) + "\" \"${rd}znTgaImage.1.tga\"");
    const Run result = run(options << QStringLiteral("my scene.v2.ma") << QStringLiteral("h.png"));
    const QByteArray helper = readFile(pidFile).trimmed();
    // Looked up right after the run and before the kill below. A helper still running proves that
    // the result did not wait for its end.
    const bool helperRan = isRunning(helper);
    // Done ahead of the checks, so that the helper does not outlive a failed test.
    if (!helper.isEmpty())
        ::kill(helper.toInt(), SIGKILL);

    QVERIFY2(result.status == 0, result.err.constData());
    QVERIFY(QFile::exists(m_work + QLatin1String("/h.png")));
    QVERIFY2(helperRan, "the result came only once the helper had ended");
}

// Starts the converter leading a process group of its own, as thumbnail
// daemons do, so that the group can be signalled without the test.
class GroupLeaderProcess : public QProcess
{
public:
    // The call runs in the child between fork and exec and makes it leader of a group numbered
    // like the process itself. Qt 6 takes it as a modifier set here, Qt 5 through the virtual
    // function below.
    GroupLeaderProcess()
    {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        setChildProcessModifier([] { ::setpgid(0, 0); });
#endif
    }
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
protected:
    void setupChildProcess() override { ::setpgid(0, 0); }
#endif
};

void tst_Scene2Png::stopSignalLeavesNothing_data()
{
    QTest::addColumn<int>("signal");
    // Decides whether the signal reaches the converter alone or its whole process group.
    QTest::addColumn<bool>("toGroup");
    QTest::addColumn<QStringList>("options");

    const QStringList limit{QStringLiteral("--timeout"), QStringLiteral("60")};
    QTest::newRow("SIGTERM") << int(SIGTERM) << false << QStringList();
    QTest::newRow("SIGTERM to its group") << int(SIGTERM) << true << QStringList();
    QTest::newRow("SIGTERM, with time limit") << int(SIGTERM) << false << limit;
    QTest::newRow("SIGTERM to its group, with time limit") << int(SIGTERM) << true << limit;
    QTest::newRow("SIGINT") << int(SIGINT) << false << QStringList();
    QTest::newRow("SIGHUP to its group") << int(SIGHUP) << true << QStringList();
    // Nothing can clean up after this one, but the renderer still goes.
    QTest::newRow("SIGKILL") << int(SIGKILL) << false << QStringList();
}

void tst_Scene2Png::stopSignalLeavesNothing()
{
    QFETCH(int, signal);
    QFETCH(bool, toGroup);
    QFETCH(QStringList, options);

    // The renderer and a child of its own, both busy for longer than the test.
    const QByteArray pidFile = QFile::encodeName(m_work + QLatin1String("/pids"));
    // The numbers are collected under another name and then moved, so that pids appears only once
    // both are in it. The script's own comes first, its child's second.
    useRenderer("echo $$ > \"" + pidFile + ".part\"; sleep 300 & echo $! >> \"" + pidFile + ".part\"\n"
                "mv \"" + pidFile + ".part\" \"" + pidFile + "\"; wait");
    // A directory apart from m_tmp, because the run ended by SIGKILL leaves files that cleanup()
    // would object to. It is emptied first, as the rows share it.
    const QString tmp = m_tree.filePath(QStringLiteral("stop-tmp"));
    QVERIFY(QDir(tmp).removeRecursively() && QDir().mkpath(tmp));

    GroupLeaderProcess process;
    process.setProcessEnvironment(environment(tmp));
    process.setWorkingDirectory(m_work);
    process.start(program(), options << QStringLiteral("my scene.v2.ma"));
    QVERIFY(process.waitForStarted());
    // Waits until the renderer is at work, so that the signal strikes in the middle of a
    // conversion.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QFile::decodeName(pidFile)), 20000);
    const QList<QByteArray> pids = readFile(QFile::decodeName(pidFile)).trimmed().split('\n');
    QCOMPARE(pids.size(), 2);

    const pid_t converter = pid_t(process.processId());
    // A negative number addresses the process group, whose number is the converter's own since it
    // leads the group.
    QCOMPARE(::kill(toGroup ? -converter : converter, signal), 0);
    QVERIFY(process.waitForFinished(20000));
    // Whatever it tidies up first, the converter must in the end die by a signal, which its parent
    // can tell from an ordinary exit.
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    QTRY_VERIFY(!isRunning(pids.at(0)));
    // After SIGKILL only the renderer itself has to disappear. The test ends the renderer's child
    // and removes the temporary files, then skips the checks for leftovers.
    if (signal == SIGKILL) {
        ::kill(pids.at(1).toInt(), SIGKILL);
        QVERIFY(QDir(tmp).removeRecursively());
        return;
    }
    QTRY_VERIFY(!isRunning(pids.at(1)));
    QCOMPARE(entries(tmp), QStringList());
    QVERIFY(!QFile::exists(m_work + QLatin1String("/my scene.v2.png")));
}


void tst_Scene2Png::pluginFurtherOnThePath_data()
{
    QTest::addColumn<bool>("ownFile");
    QTest::addColumn<QByteArray>("ownContent");
    QTest::addColumn<QString>("input");
    QTest::newRow("nothing in the own directory") << false << QByteArray() << QStringLiteral("in.ma");
    QTest::newRow("empty file there") << true << QByteArray() << QStringLiteral("in.ma");
    QTest::newRow("text there, .mb input") << true << QByteArray("not a library\n") << QStringLiteral("in.mb");
    // The literal is split because E is a hexadecimal digit and would otherwise be taken into the
    // escape. The result is a file that starts like a library and then ends.
    QTest::newRow("upper-case suffix") << true << QByteArray("\x7f" "ELF") << QStringLiteral("in.MA");
}

// The Maya plug-in is taken from the program's own plug-in directory first,
// else from further on the library path: a file of its name there that is no
// plug-in must not stop the real one from reading the scene.
void tst_Scene2Png::pluginFurtherOnThePath()
{
    QFETCH(bool, ownFile);
    QFETCH(QByteArray, ownContent);
    QFETCH(QString, input);

    // A second tree is needed, since the shared one has a working plug-in in the program's own
    // directory.
    QTemporaryDir tree;
    const QString module = qEnvironmentVariable("QMAYA_PLUGIN_MODULE");
    const QString own = tree.filePath(QStringLiteral("plugins/imageformats"));
    const QString elsewhere = tree.filePath(QStringLiteral("elsewhere/imageformats"));
    QVERIFY(QDir().mkpath(tree.filePath(QStringLiteral("bin"))) && QDir().mkpath(own) && QDir().mkpath(elsewhere));
    QVERIFY(QFile::copy(program(), tree.filePath(QStringLiteral("bin/scene2png"))));
    QVERIFY(QFile::copy(module, elsewhere + QLatin1Char('/') + QFileInfo(module).fileName()));
    // The configuration lies beside the plug-in that is to be found. It still names the standard
    // renderer in m_tree, so the known picture comes back.
    QVERIFY(writeFile(elsewhere + QLatin1String("/mayaconfig.ini"), m_configContent));
    if (ownFile)
        QVERIFY(writeFile(own + QLatin1Char('/') + QFileInfo(module).fileName(), ownContent));
    // The content is the same ASCII scene whatever the suffix, also in the .mb row.
    QVERIFY(QFile::copy(m_scene, tree.filePath(input)));

    QProcess process;
    QProcessEnvironment env = environment(QString());
    // environment() has just removed this variable; here it is the only way to the real plug-in.
    env.insert(QStringLiteral("QT_PLUGIN_PATH"), tree.filePath(QStringLiteral("elsewhere")));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(tree.path());
    process.start(tree.filePath(QStringLiteral("bin/scene2png")), {input, QStringLiteral("out.png")});
    QVERIFY(process.waitForFinished(60000));
    QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
    QImage image;
    QVERIFY(image.load(tree.filePath(QStringLiteral("out.png")), "PNG"));
    QCOMPARE(image.convertToFormat(QImage::Format_ARGB32), m_picture);
}

// Says whether out.png is a link and whether the link leads to a file. With ToFile the row also
// gives a mode, which makes replacesWithPermissions() create the target.
enum class OutputLink { None, ToFile, Dangling };
Q_DECLARE_METATYPE(OutputLink)

void tst_Scene2Png::replacesWithPermissions_data()
{
    QTest::addColumn<int>("existingMode"); // -1: no file there
    QTest::addColumn<OutputLink>("link");
    QTest::addColumn<int>("mask");
    QTest::addColumn<int>("expectedMode");

    // The modes are octal. A new file gets 0666 without the umask's bits: 022 leaves 0644, 077
    // leaves 0600 and 027 leaves 0640.
    QTest::newRow("new file, umask 022") << -1 << OutputLink::None << 022 << 0644;
    QTest::newRow("new file, umask 077") << -1 << OutputLink::None << 077 << 0600;
    QTest::newRow("new file, umask 002") << -1 << OutputLink::None << 002 << 0664;
    QTest::newRow("file of 0640, umask 022") << 0640 << OutputLink::None << 022 << 0640;
    // Here the umask would reduce a new file to 0600, so 0604 can only come from the file that was
    // replaced.
    QTest::newRow("file of 0604, umask 077") << 0604 << OutputLink::None << 077 << 0604;
    QTest::newRow("file of 0755, umask 022") << 0755 << OutputLink::None << 022 << 0755;
    QTest::newRow("link to a file of 0640") << 0640 << OutputLink::ToFile << 022 << 0640;
    QTest::newRow("link to no file, umask 027") << -1 << OutputLink::Dangling << 027 << 0640;
}

// The output is replaced whole: a file there keeps its permissions, a new
// one has the umask's; through a symbolic link the link stays and its
// target is replaced; nothing else is left in either directory.
void tst_Scene2Png::replacesWithPermissions()
{
    QFETCH(int, existingMode);
    QFETCH(OutputLink, link);
    QFETCH(int, mask);
    QFETCH(int, expectedMode);

    // Emptied for each row, as init() looks after m_work only.
    const QString targets = m_tree.filePath(QStringLiteral("targets"));
    QVERIFY(QDir(targets).removeRecursively() && QDir().mkpath(targets));
    const QString output = m_work + QLatin1String("/out.png");
    // Where the picture has to land, which is the link's target if there is a link.
    const QString file = link == OutputLink::None ? output : targets + QLatin1String("/target.png");
    if (existingMode >= 0) {
        QVERIFY(writeFile(file, "not yet the picture"));
        // Set explicitly, because the mode of a newly written file depends on the umask of the
        // test itself.
        QCOMPARE(::chmod(QFile::encodeName(file).constData(), mode_t(existingMode)), 0);
    }
    if (link != OutputLink::None)
        QVERIFY(QFile::link(file, output));

    // Formats the mask as three octal digits, so 022 reaches the shell as 022 and not as decimal
    // 18. Setting it in the shell leaves the umask of the test unchanged.
    const QStringList args{QStringLiteral("-c"), QStringLiteral("umask %1; exec \"$0\" \"$@\"").arg(mask, 3, 8, QLatin1Char('0')),
                           program(), QStringLiteral("my scene.v2.ma"), QStringLiteral("out.png")};
    const Run result = run(args, QString(), QStringLiteral("/bin/sh"));
    QVERIFY2(result.status == 0, result.err.constData());

    QImage image;
    QVERIFY(image.load(file, "PNG"));
    QCOMPARE(image.convertToFormat(QImage::Format_ARGB32), m_picture);
    struct stat status;
    QCOMPARE(::stat(QFile::encodeName(file).constData(), &status), 0);
    // The mask 07777 takes in the set-user, set-group and sticky bits, so none of them may appear
    // either.
    QCOMPARE(int(status.st_mode & 07777), expectedMode);
    QCOMPARE(QFileInfo(output).isSymLink(), link != OutputLink::None);
    // The extra brackets keep the commas in the braces from splitting the macro's arguments.
    QCOMPARE(entries(m_work), (QStringList{QStringLiteral("my scene.v2.ma"), QStringLiteral("out.png")}));
    if (link != OutputLink::None)
        QCOMPARE(entries(targets), QStringList{QStringLiteral("target.png")});
}

// The scene is read through a descriptor, yet the renderer learns where it
// lies, so that textures and references beside it are found.
void tst_Scene2Png::rendererToldTheScene_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("relative name") << QStringList{QStringLiteral("my scene.v2.ma"), QStringLiteral("x.png")};
    QTest::newRow("absolute path") << QStringList{m_scene, QStringLiteral("x.png")};
    QTest::newRow("file URI") << QStringList{QUrl::fromLocalFile(m_scene).toString(), QStringLiteral("x.png")};
    // Uses -j and an output pattern, as for many scenes, but with one input, so that a single path
    // is recorded.
    QTest::newRow("several files") << QStringList{QStringLiteral("-j"), QStringLiteral("2"), QStringLiteral("-o"),
                                                  QStringLiteral("out/%s.png"), m_scene};
}

void tst_Scene2Png::rendererToldTheScene()
{
    QFETCH(QStringList, args);
    const QString told = m_tree.filePath(QStringLiteral("told.txt"));
    // Without this, the path recorded for an earlier row could pass for this one's.
    QFile::remove(told);
    // The script stores the variable it was given and then delivers the picture as usual. printf
    // adds no line feed, so the file holds exactly the path.
    useRenderer("printf '%s' \"$QMAYA_SCENE_PATH\" > \"" + QFile::encodeName(told) + "\"\n"
                "rd=; prev=; for a in \"$@\"; do [ \"$prev\" = -rd ] && rd=$a; prev=$a; done\n"
                "cp \"" + QFile::encodeName(m_tree.filePath(QStringLiteral("picture.tga"))) + "\" \""
                + scriptPicturePath() + "\"");
    const Run result = run(args);
    QVERIFY2(result.status == 0, result.err.constData());
    // Every row must yield the same absolute path with links resolved, however the scene was named
    // on the command line.
    QCOMPARE(QString::fromLocal8Bit(readFile(told)), QFileInfo(m_scene).canonicalFilePath());
}

// No QGuiApplication is created: the test handles QImage only, which works without one.
QTEST_GUILESS_MAIN(tst_Scene2Png)
#include "tst_scene2png.moc"

