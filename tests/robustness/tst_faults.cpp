/*
 * Puts an image plug-in through misbehaving renderers, broken devices, full disks, odd temporary
 * directories, separate processes and FIFOs. A test typically writes a shell script as the
 * renderer, configures it, reads a scene and compares the image with the expected picture or with
 * a null one. The shared state is the fixture's configuration, the TMPDIR variable and files in
 * the work path; init() and cleanup() reset the first two around each row, and cleanup() also
 * checks that the temporary directory is empty. Many tests end with a good read to show that the
 * fault had no lasting effect.
 */
#include "common/tmpfsmount.h"
#include "robustness/faultfixture.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include <csignal>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace FaultFixture;
using namespace TestSupport;

namespace {

// The size is a lower bound. Whole lines of 34 bytes are added, so the result can be up to 33
// bytes over, and a size below that of asciiScene gives the scene unchanged.
QByteArray sceneOfSize(int size)
{
    QByteArray scene = asciiScene;
    while (scene.size() < size)
        scene += "createNode transform -n \"filler\";\n";
    return scene;
}

// Reads through the plug-in's handler as a host does, and checks that a
// failure leaves the image as it was.
bool readFails(const ReadFixture &fixture, QIODevice *device)
{
    std::unique_ptr<QImageIOHandler> handler(fixture.createHandler(device));
    // The image starts with real pixels, so a handler that clears or partly fills it before
    // failing is noticed.
    const QImage before = distinctPicture(2, 2, 9);
    QImage image = before;
    // A missing handler counts as false, so a plug-in that refuses the device outright fails the
    // test.
    return handler && !handler->read(&image) && image == before;
}

// A process that was killed is gone, or a zombie until its parent reaps it.
bool stillRunning(const QByteArray &pid)
{
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(pid)));
    // In /proc/PID/stat the state letter follows the command name, which stands in parentheses:
    // "12 (sleep) Z ..." is a zombie. An empty result counts as gone.
    return !stat.isEmpty() && !stat.contains(") Z ");
}

// Kills a process the test started indirectly, should a check fail first.
struct KillAtExit
{
    QByteArray pid;
    ~KillAtExit()
    {
        // toInt() gives 0 for an empty or malformed pid, and kill() with 0 would signal the test's
        // own process group.
        if (pid.toInt() > 0)
            ::kill(pid.toInt(), SIGKILL);
    }
};

} // namespace

// Qt Test runs initTestCase() once, then init() and cleanup() around each data row, so a row can
// change the environment and the configuration without affecting the next one.
class tst_Faults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void renderers_data();
    void renderers();
    void rendererChildOutlivesIt();
    void chattyChildCostsNothing();
    void deviceFaults_data();
    void deviceFaults();
    void fullDisk_data();
    void fullDisk();
    void temporaryDirectory_data();
    void temporaryDirectory();
    void readsInProcesses();
    void nonRegularFiles_data();
    void nonRegularFiles();
    void killedHostTakesRenderer();

private:
    QString readSceneHelper() const;
    void readAfterwards();
    // The file that shows a renderer was started. It lies in the work path, outside the temporary
    // directory that cleanup() expects to be empty.
    QString marker() const { return m_fixture.workPath(QStringLiteral("renderer-ran")); }

    ReadFixture m_fixture;
};

void tst_Faults::initTestCase()
{
    QVERIFY2(m_fixture.setUp(), "the plug-in module and a private temporary directory are needed");
}

// The default renderer leaves the marker when it runs. An old marker is removed last, so one found
// later belongs to the current row.
void tst_Faults::init()
{
    qputenv("TMPDIR", QFile::encodeName(m_fixture.tmp));
    m_fixture.plugins->configure(m_fixture.markingRenderer(marker()));
    QFile::remove(marker());
}

void tst_Faults::cleanup()
{
    // A failed check returns from a test at once, possibly with TMPDIR still pointing at that
    // test's own directory, so it is restored here as well.
    qputenv("TMPDIR", QFile::encodeName(m_fixture.tmp));
    QCOMPARE(entries(m_fixture.tmp), QStringList());
}

// A good read right after a fault: the host goes on.
void tst_Faults::readAfterwards()
{
    // The caller may have left its own TMPDIR and renderer in place. A failing comparison returns
    // from this function only, which is why callers make it their last step.
    qputenv("TMPDIR", QFile::encodeName(m_fixture.tmp));
    m_fixture.plugins->configure(m_fixture.copyRenderer);
    QCOMPARE(QImageReader(m_fixture.sceneFile(QStringLiteral("good.ma"), asciiScene)).read(), m_fixture.picture);
}

void tst_Faults::renderers_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("success");

    // The fragments follow parseArgs because they use the shell variables rd and scene, which
    // nothing else in these scripts sets.
    const QByteArray copy = "cp \"" + m_fixture.picturePath.toLocal8Bit() + "\" \"" + scriptPicturePath() + "\"\n";
    // rd ends in a slash, so the pattern "$rd"* matches the visible entries of the directory. The
    // next row adds the hidden file .x and deletes with find, which takes that too. Both lose the
    // picture already copied, hence the expected failure.
    QTest::newRow("empties its output directory") << parseArgs + copy + "rm -rf \"$rd\"*" << false;
    QTest::newRow("empties it, hidden entries too") << parseArgs + copy + "touch \"${rd}.x\"; find \"$rd\" -mindepth 1 -delete"
                                                    << false;
    QTest::newRow("removes only the scene copy") << parseArgs + "rm \"$scene\"\n" + copy << true;
    // Neither a nested directory nor a second numbered picture may change the result, and
    // cleanup() checks that these extras are removed along with the rest.
    QTest::newRow("fills its directory with more") << parseArgs + copy + "mkdir -p \"${rd}a/b\"; touch \"${rd}a/b/c\" \"${rd}znTgaImage.2.tga\""
                                                   << true;
}

void tst_Faults::renderers()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, success);

    m_fixture.plugins->configure(m_fixture.script(QStringLiteral("renderer"), body));
    const QImage image = QImageReader(m_fixture.sceneFile(QStringLiteral("scene.ma"), asciiScene)).read();
    // A failed read returns a null image, which compares equal to a default-constructed one.
    QCOMPARE(image, success ? m_fixture.picture : QImage());
    readAfterwards();
}

void tst_Faults::rendererChildOutlivesIt()
{
    // The child waits for the test to release it, so a read that waited for
    // the child would find it gone only when it gives up, and say so.
    const QByteArray release = QFile::encodeName(m_fixture.workPath(QStringLiteral("release")));
    // The child writes its report to a .part file and renames it, so once this name exists the
    // line in it is complete.
    const QString done = m_fixture.workPath(QStringLiteral("child-done"));
    // The child gives up after 600 sleeps of 0.1 s, about a minute, so it cannot stay behind for
    // good. Its late write succeeds only if the render directory still exists, and the report then
    // says so.
    const QByteArray body = parseArgs
        + "cp \"" + m_fixture.picturePath.toLocal8Bit() + "\" \"" + scriptPicturePath() + "\"\n"
        "( i=0; while [ ! -e \"" + release + "\" ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\n"
        "  if [ -e \"" + release + "\" ]; then s=released; else s=abandoned; fi\n"
        "  if echo late > \"${rd}late.tga\"; then s=\"$s, wrote into the render directory\"; fi\n"
        "  echo \"$s\" > \"" + QFile::encodeName(done) + ".part\"; mv \"" + QFile::encodeName(done) + ".part\" \""
        + QFile::encodeName(done) + "\" ) &\n"
        "exit 0";
    m_fixture.plugins->configure(m_fixture.script(QStringLiteral("forking"), body));

    const QImage image = QImageReader(m_fixture.sceneFile(QStringLiteral("scene.ma"), asciiScene)).read();
    // The release comes after the read but before the picture is compared, so the child is let go
    // even if that comparison fails.
    QVERIFY(writeFile(QFile::decodeName(release), QByteArray()));
    QCOMPARE(image, m_fixture.picture);

    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(done), 120000);
    // The exact text rules out two faults at once: a read that waited for the child would yield
    // "abandoned", and a surviving render directory would add the note about the late write.
    QCOMPARE(readFile(done), QByteArray("released\n"));
    QCOMPARE(entries(m_fixture.tmp), QStringList());
    QFile::remove(QFile::decodeName(release));
    QFile::remove(done);
}

namespace {

// Adds user and system time over all threads of this process, so work done in a background thread
// shows up too. The time of a running child is not included.
double processCpuSeconds()
{
    rusage usage;
    if (getrusage(RUSAGE_SELF, &usage) != 0)
        return -1;
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

void tst_Faults::chattyChildCostsNothing()
{
    // The renderer leaves a child that writes to its standard error without
    // end; the read ends with the renderer, and nothing of the host keeps
    // taking what the child writes.
    const QString pidFile = m_fixture.workPath(QStringLiteral("chatty.pid"));
    // The script stores the child's pid before it exits, so the pid is on disk by the time the
    // read returns.
    const QByteArray body = parseArgs
        + "cp \"" + m_fixture.picturePath.toLocal8Bit() + "\" \"" + scriptPicturePath() + "\"\n"
        "( while :; do echo 'still here, still talking' >&2; done ) &\n"
        "echo $! > \"" + QFile::encodeName(pidFile) + "\"\n"
        "exit 0";
    m_fixture.plugins->configure(m_fixture.script(QStringLiteral("chatty"), body));

    const QImage image = QImageReader(m_fixture.sceneFile(QStringLiteral("scene.ma"), asciiScene)).read();
    // Set up before the first check, because a failing check returns from the function and the
    // endless child would keep running.
    const auto stopChild = qScopeGuard([&] {
        const int pid = readFile(pidFile).trimmed().toInt();
        if (pid > 0)
            ::kill(pid, SIGKILL);
        QFile::remove(pidFile);
    });
    QCOMPARE(image, m_fixture.picture);

    // A check of a fault, not of speed: an idle second of the host must not
    // be spent reading for the child.
    const double before = processCpuSeconds();
    QThread::msleep(1000);
    // A thread kept busy by the child's output would use close to 1 s here; the limit of 0.1 s
    // leaves room for incidental work.
    const double spent = processCpuSeconds() - before;
    QVERIFY2(before >= 0 && spent < 0.1, qPrintable(QStringLiteral("%1 s of CPU while idle").arg(spent)));
}

// The state in which a device is handed to the plug-in. The metatype declaration lets the values
// travel through a test data column.
enum class DeviceFault { Closed, WriteOnly, Empty, AtEnd, RandomAccessFails, SequentialFails };
Q_DECLARE_METATYPE(DeviceFault)

void tst_Faults::deviceFaults_data()
{
    QTest::addColumn<DeviceFault>("fault");
    QTest::addColumn<qint64>("failAt");

    QTest::newRow("closed") << DeviceFault::Closed << qint64(-1);
    QTest::newRow("write-only") << DeviceFault::WriteOnly << qint64(-1);
    QTest::newRow("empty") << DeviceFault::Empty << qint64(-1);
    QTest::newRow("positioned at its end") << DeviceFault::AtEnd << qint64(-1);
    QTest::newRow("random access, fails after the header") << DeviceFault::RandomAccessFails << qint64(64);
    // 3 << 20 is 3145728 bytes, which lies inside the scene of 4 << 20, or 4194304, so much of the
    // content is delivered before the error. Rows with -1 do not use the offset.
    QTest::newRow("random access, fails after 3 MB") << DeviceFault::RandomAccessFails << qint64(3 << 20);
    QTest::newRow("sequential, fails after the header") << DeviceFault::SequentialFails << qint64(64);
    QTest::newRow("sequential, fails after 3 MB") << DeviceFault::SequentialFails << qint64(3 << 20);
}

void tst_Faults::deviceFaults()
{
    QFETCH(DeviceFault, fault);
    QFETCH(qint64, failAt);

    // A cut scene must never reach the renderer: it would draw a picture of
    // part of the scene and report success.
    QByteArray scene = sceneOfSize(4 << 20);
    // Declared after the scene, so it is destroyed first: the buffers work on the scene through a
    // pointer.
    std::unique_ptr<QIODevice> device;
    switch (fault) {
    case DeviceFault::Closed:
        device.reset(new QBuffer(&scene));
        break;
    case DeviceFault::WriteOnly:
        device.reset(new QBuffer(&scene));
        QVERIFY(device->open(QIODevice::WriteOnly));
        break;
    case DeviceFault::Empty:
        scene.clear();
        device.reset(new QBuffer(&scene));
        QVERIFY(device->open(QIODevice::ReadOnly));
        break;
    case DeviceFault::AtEnd:
        device.reset(new QBuffer(&scene));
        QVERIFY(device->open(QIODevice::ReadOnly));
        // The content is complete but lies behind the read position, so the handler must find
        // nothing rather than rewind.
        QVERIFY(device->seek(scene.size()));
        break;
    case DeviceFault::RandomAccessFails:
        device.reset(new FailingBuffer(&scene, failAt));
        QVERIFY(device->open(QIODevice::ReadOnly));
        break;
    case DeviceFault::SequentialFails:
        // No open() here, as the constructor already opens the device. It makes its own content of
        // the same nominal size and does not use the local scene.
        device.reset(new GeneratedSceneDevice(asciiScene, 4 << 20, failAt));
        break;
    }
    QVERIFY(readFails(m_fixture, device.get()));
    // init() configured the renderer that leaves the marker, so its absence shows that no renderer
    // was started for the broken scene.
    QVERIFY(!QFile::exists(marker()));
    readAfterwards();
}

void tst_Faults::fullDisk_data()
{
    QTest::addColumn<QByteArray>("options");
    QTest::addColumn<int>("sceneSize");
    QTest::addColumn<int>("pictureSide");
    QTest::addColumn<bool>("rendererRuns");

    // A scene of 1 MiB cannot fit into 64 KiB, so the read has to fail before a renderer starts.
    QTest::newRow("scene does not fit") << QByteArray("size=64k") << (1 << 20) << 5 << false;
    // 200 x 200 pixels at 4 bytes each are 160000 bytes against a disk of 65536, while the small
    // scene fits, so the failure comes only in the renderer's copy.
    QTest::newRow("picture does not fit") << QByteArray("size=64k") << 100 << 200 << true;
    // The root of a tmpfs takes one inode itself. A limit of 1 therefore leaves none for the
    // render directory, 2 allows the directory but not the scene in it, and 3 allows both but not
    // the picture.
    QTest::newRow("no inode for the directory") << QByteArray("size=1m,nr_inodes=1") << 100 << 5 << false;
    QTest::newRow("no inode for the scene") << QByteArray("size=1m,nr_inodes=2") << 100 << 5 << false;
    QTest::newRow("no inode for the picture") << QByteArray("size=1m,nr_inodes=3") << 100 << 5 << true;
}

void tst_Faults::fullDisk()
{
    QFETCH(QByteArray, options);
    QFETCH(int, sceneSize);
    QFETCH(int, pictureSide);
    QFETCH(bool, rendererRuns);

    const QString picture = m_fixture.workPath(QStringLiteral("big.tga"));
    QVERIFY(writeFile(picture, tga32(distinctPicture(pictureSide, pictureSide, 3))));
    // The marker and the source picture lie outside the small disk, so a full disk cannot keep the
    // script from recording that it ran.
    m_fixture.plugins->configure(m_fixture.script(QStringLiteral("big"),
        parseArgs + "touch \"" + QFile::encodeName(marker()) + "\"\n"
        "cp \"" + QFile::encodeName(picture) + "\" \"" + scriptPicturePath() + "\""));

    const QString disk = m_fixture.workPath(QStringLiteral("small disk"));
    QVERIFY(QDir().mkpath(disk));
    {
        // The enclosing block ends the mount before the directory is removed below, as rmdir fails
        // on a mount point in use.
        TmpfsMount mount(disk, options);
        if (!mount.isMounted())
            QSKIP(qPrintable(mount.skipReason()));
        qputenv("TMPDIR", QFile::encodeName(disk));
        QByteArray scene = sceneOfSize(sceneSize);
        QBuffer buffer(&scene);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        QVERIFY(readFails(m_fixture, &buffer));
        QCOMPARE(QFile::exists(marker()), rendererRuns);
        // Checked while the disk is still mounted, since the contents of a tmpfs vanish with it.
        QCOMPARE(entries(disk), QStringList());
    }
    QVERIFY(QDir().rmdir(disk));
    readAfterwards();
}

void tst_Faults::temporaryDirectory_data()
{
    QTest::addColumn<QString>("tmpdir");
    QTest::addColumn<QString>("renderParent");

    // Qt falls back to /tmp for an unset or empty TMPDIR, and so does every
    // other program: the read goes there and must leave nothing.
    QTest::newRow("unset") << QString() << QStringLiteral("/tmp");
    QTest::newRow("empty") << QStringLiteral("") << QStringLiteral("/tmp");
    QTest::newRow("pointing nowhere") << QStringLiteral("/nonexistent/tmp") << QString();
    QTest::newRow("relative, pointing nowhere") << QStringLiteral("no/such/tmp") << QString();
    // "file" and "ro" are not paths but keys that the test replaces with a prepared path. A null
    // parent in the last column means the read is expected to fail.
    QTest::newRow("a file in its place") << QStringLiteral("file") << QString();
    QTest::newRow("read-only mount") << QStringLiteral("ro") << QString();
}

void tst_Faults::temporaryDirectory()
{
    QFETCH(QString, tmpdir);
    QFETCH(QString, renderParent);

    const QString record = m_fixture.workPath(QStringLiteral("render-dir"));
    QFile::remove(record);
    // The script records its render directory without a trailing newline, so the path can be used
    // as read. The record also proves that the renderer ran.
    m_fixture.plugins->configure(m_fixture.script(QStringLiteral("recording"),
        parseArgs + "printf '%s' \"$rd\" > \"" + QFile::encodeName(record) + "\"\n"
        "cp \"" + m_fixture.picturePath.toLocal8Bit() + "\" \"" + scriptPicturePath() + "\""));
    const QString scene = m_fixture.sceneFile(QStringLiteral("scene.ma"), asciiScene);

    std::unique_ptr<TmpfsMount> mount;
    QString dir = tmpdir;
    if (tmpdir == QLatin1String("file")) {
        dir = m_fixture.workPath(QStringLiteral("not a directory"));
        QVERIFY(writeFile(dir, "x"));
    } else if (tmpdir == QLatin1String("ro")) {
        dir = m_fixture.workPath(QStringLiteral("read-only"));
        QVERIFY(QDir().mkpath(dir));
        mount.reset(new TmpfsMount(dir, "size=1m", MS_RDONLY));
        if (!mount->isMounted()) {
            const QString reason = mount->skipReason();
            // The mount has to go before its directory can be removed, and the reason was copied
            // first because it comes from the mount object.
            mount.reset();
            QDir().rmdir(dir);
            QSKIP(qPrintable(reason));
        }
    }
    // isNull() rather than isEmpty() tells an unset variable from one set to an empty value.
    if (tmpdir.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", QFile::encodeName(dir));

    const QImage image = QImageReader(scene).read();
    if (tmpdir == QLatin1String("ro"))
        QCOMPARE(entries(dir), QStringList());
    // The unmount and the restored TMPDIR come before the result checks, so a failure there leaves
    // neither behind.
    mount.reset();
    qputenv("TMPDIR", QFile::encodeName(m_fixture.tmp));

    if (renderParent.isEmpty()) {
        QVERIFY(image.isNull());
        QVERIFY(!QFile::exists(record));
    } else {
        QCOMPARE(image, m_fixture.picture);
        const QString renderDir = QString::fromLocal8Bit(readFile(record));
        QVERIFY2(renderDir.endsWith(QLatin1Char('/')), qPrintable(renderDir));
        // Without its trailing slash "/tmp/x/" becomes "/tmp/x", whose parent is "/tmp"; with the
        // slash QFileInfo would give "/tmp/x" itself.
        QCOMPARE(QFileInfo(renderDir.chopped(1)).absolutePath(), renderParent);
        // cleanup() looks only into the fixture's directory, so a leftover in /tmp has to be
        // looked for here.
        QVERIFY(!QFileInfo::exists(renderDir));
    }
    if (tmpdir == QLatin1String("file"))
        QVERIFY(QFile::remove(dir));
    else if (tmpdir == QLatin1String("ro"))
        QVERIFY(QDir().rmdir(dir));
    readAfterwards();
}

void tst_Faults::readsInProcesses()
{
    // Even scenes render the picture they name, odd ones make the renderer
    // fail; every process must see its own outcome and nothing else.
    constexpr int count = 8;
    QList<QImage> pictures;
    for (int i = 0; i < count; ++i) {
        pictures << (i % 2 == 0 ? distinctPicture(6, 4, 10 * i) : QImage());
        // A picture file is written for odd numbers too, so a process that wrongly rendered scene
        // 3 would find picture3.tga and show an image instead of "null".
        QVERIFY(writeFile(m_fixture.workPath(QStringLiteral("picture%1.tga").arg(i)), tga32(distinctPicture(6, 4, 10 * i))));
    }
    // The second line of the scene holds its number. For 3 the remainder is 1, so the script
    // writes garbage and exits with 1; for 4 it copies picture4.tga. The sleep makes the processes
    // overlap.
    m_fixture.plugins->configure(m_fixture.script(QStringLiteral("pick"),
        parseArgs + "n=$(sed -n 2p \"$scene\"); sleep 0.2\n"
        "[ $((n % 2)) -eq 0 ] || { echo garbage > \"" + scriptPicturePath() + "\"; exit 1; }\n"
        "cp \"" + QFile::encodeName(m_fixture.workPath(QString())) + "/picture$n.tga\" \"" + scriptPicturePath() + "\""));

    const QString helper = readSceneHelper();
    QVERIFY2(QFileInfo(helper).isExecutable(), qPrintable(helper));
    std::vector<std::unique_ptr<QProcess>> readers;
    // All readers are started before the first is waited for; waiting inside this loop would run
    // them one after another.
    for (int i = 0; i < count; ++i) {
        const QString scene = m_fixture.sceneFile(QStringLiteral("scene%1.ma").arg(i),
                                                  "//Maya ASCII 2020 scene\n" + QByteArray::number(i) + '\n');
        readers.emplace_back(new QProcess);
        // Messages go straight to the test's standard error, so the standard output holds just the
        // outcome line that is parsed below.
        readers.back()->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        readers.back()->start(helper, {m_fixture.plugins->root(), scene});
    }
    for (int i = 0; i < count; ++i) {
        QProcess &reader = *readers[size_t(i)];
        QVERIFY(reader.waitForFinished(120000));
        QCOMPARE(reader.exitStatus(), QProcess::NormalExit);
        QCOMPARE(reader.exitCode(), 0);
        // A picture gives four fields: for 6 x 4 pixels "image", "6", "4" and 192 hex digits, from
        // 96 bytes. A failed read gives the single field "null".
        const QList<QByteArray> fields = reader.readAllStandardOutput().trimmed().split(' ');
        if (pictures.at(i).isNull()) {
            QCOMPARE(fields, QList<QByteArray>{"null"});
            continue;
        }
        QCOMPARE(fields.size(), 4);
        QCOMPARE(fields.at(0), QByteArray("image"));
        const QImage picture = pictures.at(i);
        QCOMPARE(fields.at(1).toInt(), picture.width());
        QCOMPARE(fields.at(2).toInt(), picture.height());
        // Rows are joined at width * 4 bytes, 24 here, as the helper does, so padding at the end
        // of a scan line would not enter the comparison.
        QByteArray expected;
        for (int y = 0; y < picture.height(); ++y)
            expected += QByteArray(reinterpret_cast<const char *>(picture.constScanLine(y)), picture.width() * 4);
        QCOMPARE(fields.at(3), expected.toHex());
    }
}

// The helper is expected beside the test's own executable, so both have to be built into the same
// directory.
QString tst_Faults::readSceneHelper() const
{
    return QCoreApplication::applicationDirPath() + QLatin1String("/qmaya_readscene");
}

// Opening a FIFO for reading normally blocks until a writer opens it. With a silent writer the
// open succeeds, but a read then blocks, so that is a case of its own.
enum class NonRegular { ConfigFifo, PictureFifo, PictureFifoWithWriter };
Q_DECLARE_METATYPE(NonRegular)

void tst_Faults::nonRegularFiles_data()
{
    QTest::addColumn<NonRegular>("kind");
    QTest::newRow("configuration is a FIFO") << NonRegular::ConfigFifo;
    QTest::newRow("picture is a FIFO") << NonRegular::PictureFifo;
    QTest::newRow("picture is a FIFO with a writer") << NonRegular::PictureFifoWithWriter;
}

// Reads in a host of its own, so that a read that blocks fails the test
// instead of stalling it.
void tst_Faults::nonRegularFiles()
{
    QFETCH(NonRegular, kind);

    const QString config = m_fixture.plugins->configPath();
    const QByteArray writerPid = QFile::encodeName(m_fixture.workPath(QStringLiteral("writer-pid")));
    // A pid left from an earlier row might by now belong to another process, which the guard below
    // would kill.
    QFile::remove(QFile::decodeName(writerPid));
    if (kind == NonRegular::ConfigFifo) {
        // init() has written a regular configuration file, and mkfifo() fails if the name exists.
        QVERIFY(QFile::remove(config));
        QCOMPARE(::mkfifo(QFile::encodeName(config).constData(), 0600), 0);
    } else {
        QByteArray body = parseArgs + "mkfifo \"${rd}znTgaImage.1.tga\"\n";
        if (kind == NonRegular::PictureFifoWithWriter)
            body += "sleep 30 > \"${rd}znTgaImage.1.tga\" & echo $! > \"" + writerPid + "\"\n";
        m_fixture.plugins->configure(m_fixture.script(QStringLiteral("fifo"), body));
    }

    QProcess reader;
    reader.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    reader.start(readSceneHelper(), {m_fixture.plugins->root(), m_fixture.sceneFile(QStringLiteral("scene.ma"), asciiScene)});
    // The limit of 20 s is shorter than the 30 s for which the writer holds the FIFO open, so a
    // read that waits for the writer is caught as blocked.
    const bool ended = reader.waitForFinished(20000);
    if (!ended)
        reader.kill();
    reader.waitForFinished();
    // Without a recorded writer the pid is empty and the guard does nothing. It is set up before
    // the checks, which may return early.
    const KillAtExit writer{readFile(QFile::decodeName(writerPid)).trimmed()};
    // The FIFO has to go before the next configuration is written under the same name.
    QFile::remove(config);
    QVERIFY2(ended, "the read blocked");
    QCOMPARE(reader.exitStatus(), QProcess::NormalExit);
    QCOMPARE(reader.readAllStandardOutput(), QByteArray("null\n"));
    readAfterwards();
}

// A host killed while its renderer runs takes the renderer along.
void tst_Faults::killedHostTakesRenderer()
{
    const QString pidFile = m_fixture.workPath(QStringLiteral("renderer-pid"));
    QFile::remove(pidFile);
    // exec keeps the process id, so the number the shell records is that of the sleeping renderer.
    // The rename makes the file appear only with the number in it.
    m_fixture.plugins->configure(m_fixture.script(QStringLiteral("lasting"),
        "echo $$ > \"" + QFile::encodeName(pidFile) + ".part\"; mv \"" + QFile::encodeName(pidFile) + ".part\" \""
        + QFile::encodeName(pidFile) + "\"\nexec sleep 300"));
    // The killed host cannot remove its render directory; it goes here.
    const QString tmp = m_fixture.workPath(QStringLiteral("killed-host-tmp"));
    QVERIFY(QDir().mkpath(tmp));

    QProcess host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Set for the host alone; the test's own TMPDIR stays as init() left it.
    env.insert(QStringLiteral("TMPDIR"), tmp);
    host.setProcessEnvironment(env);
    host.start(readSceneHelper(), {m_fixture.plugins->root(), m_fixture.sceneFile(QStringLiteral("scene.ma"), asciiScene)});
    QVERIFY(host.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(pidFile), 20000);
    const KillAtExit renderer{readFile(pidFile).trimmed()};
    // Confirms that the renderer was alive just before the kill; otherwise its later absence would
    // prove nothing.
    QVERIFY(stillRunning(renderer.pid));
    // QProcess::kill() sends SIGKILL, so the host gets no chance to stop the renderer in its own
    // code.
    host.kill();
    QVERIFY(host.waitForFinished());
    // The renderer may end slightly after its host, so the check is repeated for a while instead
    // of made once.
    QTRY_VERIFY(!stillRunning(renderer.pid));
    QVERIFY(QDir(tmp).removeRecursively());
}

// The guiless main creates a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(tst_Faults)
#include "tst_faults.moc"
