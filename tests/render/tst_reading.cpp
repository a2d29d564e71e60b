/*
 * Reads small scenes through the plug-in's image handler, with shell scripts in place of the
 * renderer, and compares the image, the device and the files left behind. Before each test or data
 * row init() configures a script that copies a known picture; a test needing another behaviour
 * writes its own configuration before the handler first uses it. After each one cleanup() demands
 * an empty temporary directory, so tests that put files there have to remove them. Scripts find
 * the scene and the render directory in the variables that parseArgs sets.
 */
#include "config/mayarenderconfig.h"
#include "render/mayascenerenderer.h"
#include "common/readfixture.h"
#include "common/trickledevice.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <memory>

using namespace TestSupport;

// Scenes read end to end through the built module, with fake renderers that
// are small shell scripts.
class tst_Reading : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void renderers_data();
    void renderers();
    void failureLeavesImageUntouched_data();
    void failureLeavesImageUntouched();
    void plantedPictureIgnored();
    void copyStartsAtDevicePosition();
    void secondReadFindsNoScene();
    void sequentialDeviceCopiedWhole();
    void copyLimit_data();
    void copyLimit();
    void configurationReadOncePerHandler();
    void awkwardPaths();
    void concurrentReads();
    void allocationLimit_data();
    void allocationLimit();

private:
    // A copying renderer that also keeps the scene it was given.
    QString recordingRenderer(const QString &seen) const;

    ReadFixture m_fixture;
};

// When this check fails, Qt Test runs none of the test functions, so they may use the fixture
// unchecked.
void tst_Reading::initTestCase()
{
    QVERIFY2(m_fixture.setUp(), "the plug-in module and a private temporary directory are needed");
}

// Undoes whatever configuration the previous row wrote; rows that do not set a renderer rely on
// it.
void tst_Reading::init()
{
    m_fixture.plugins->configure(m_fixture.copyRenderer);
}

// Runs after each row, failed ones included. Something left here means a read did not remove its
// private directory or a test did not remove what it planted.
void tst_Reading::cleanup()
{
    QCOMPARE(entries(m_fixture.tmp), QStringList());
}

QString tst_Reading::recordingRenderer(const QString &seen) const
{
    // The scene has to be copied while the script runs, as the read removes its own copy of it
    // before it returns.
    return m_fixture.script(QStringLiteral("record"),
                            parseArgs + "cp \"$scene\" \"" + seen.toLocal8Bit() + "\"\n"
                            "cp \"" + m_fixture.picturePath.toLocal8Bit() + "\" \"" + scriptPicturePath() + "\"");
}

void tst_Reading::renderers_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("scene");
    QTest::addColumn<bool>("success");

    const QByteArray copy = parseArgs + "cp \"" + m_fixture.picturePath.toLocal8Bit() + "\" \"" + scriptPicturePath() + "\"\n";
    const QByteArray ascii("//Maya ASCII 2020 scene\nrequires maya \"2020\";\n");
    // The length is given because the text holds zero bytes; without it the array would end after
    // the first four characters, FOR8. The parts add up as 4 + 7 + 1 + 4 + 4 = 20.
    const QByteArray binary = QByteArray("FOR8\0\0\0\0\0\0\0\x20\0\0\0\0Maya", 20) + QByteArray(64, 'b');
    QTest::newRow("ascii scene") << copy << ascii << true;
    QTest::newRow("binary scene") << copy << binary << true;
    // A complete picture counts for more than the exit status: this row and the one killed by a
    // signal both succeed.
    QTest::newRow("failure status, picture left") << copy + "exit 3" << ascii << true;
    QTest::newRow("no picture") << QByteArray("exit 0") << ascii << false;
    QTest::newRow("garbage picture") << parseArgs + "echo garbage > \"" + scriptPicturePath() + "\"" << ascii << false;
    // A TGA header takes 18 bytes, so 40 leave it whole and the read has to notice the missing
    // pixels.
    QTest::newRow("truncated picture") << parseArgs + "head -c 40 \"" + m_fixture.picturePath.toLocal8Bit() + "\" > \"" + scriptPicturePath() + "\""
                                      << ascii << false;
    // Three million bytes on each stream are far more than a pipe usually holds. If the reader did
    // not drain both, the script would block before it reaches the copy.
    QTest::newRow("chatty renderer") << parseArgs + "head -c 3000000 /dev/zero; head -c 3000000 /dev/zero >&2\n" + copy
                                     << ascii << true;
    QTest::newRow("killed by a signal") << copy + "kill -9 $$" << ascii << true;
    QTest::newRow("directory as picture") << parseArgs + "mkdir \"" + scriptPicturePath() + "\"" << ascii << false;
    QTest::newRow("removes its directory") << parseArgs + "rm -rf \"$rd\"" << ascii << false;
    // Maya's renderer, for several renderable cameras or layers, leaves a
    // picture per folder: the first folder by name is taken, whatever the
    // others hold.
    const QByteArray picture = m_fixture.picturePath.toLocal8Bit();
    // The folder is joined to ${rd} without a slash, since the directory is passed with one at its
    // end. A source of /dev/null makes an empty picture that cannot be decoded, so taking the
    // wrong folder fails the row.
    const auto inFolder = [&](const QByteArray &folder, const QByteArray &source) {
        return "mkdir -p \"${rd}" + folder + "\"\ncp \"" + source + "\" \"${rd}" + folder + "/znTgaImage.1.tga\"\n";
    };
    // persp is made first but camera1 sorts first, which tells order by name from order of
    // creation.
    QTest::newRow("camera folders") << parseArgs + inFolder("persp", "/dev/null") + inFolder("camera1", picture)
                                    << ascii << true;
    // layer1 comes before masterLayer and, inside it, camera1 before persp, so the names are
    // compared at both levels.
    QTest::newRow("layer and camera folders")
        << parseArgs + inFolder("masterLayer/persp", "/dev/null") + inFolder("layer1/camera1", picture)
               + inFolder("layer1/persp", "/dev/null")
        << ascii << true;
    // Depth goes before name: a sorts ahead of z but holds its picture one level further down.
    QTest::newRow("a folder's picture before a deeper one")
        << parseArgs + inFolder("a/b", "/dev/null") + inFolder("z", picture) << ascii << true;
    QTest::newRow("the picture itself before any folder")
        << copy + inFolder("a", "/dev/null") << ascii << true;
    QTest::newRow("empty folders only") << parseArgs + "mkdir -p \"${rd}a/b\"" << ascii << false;
}

void tst_Reading::renderers()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, scene);
    QFETCH(bool, success);

    m_fixture.plugins->configure(m_fixture.script(QStringLiteral("renderer"), body));
    QFile file(m_fixture.sceneFile(QStringLiteral("scene.ma"), scene));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The handler is made for "mb", yet after a read it reports "ma", for the ASCII and the binary
    // scene alike.
    std::unique_ptr<QImageIOHandler> handler(m_fixture.createHandler(&file, "mb"));
    QImage image;
    QCOMPARE(handler->read(&image), success);
    if (success) {
        QCOMPARE(image.format(), QImage::Format_ARGB32);
        QCOMPARE(image, m_fixture.picture);
        QCOMPARE(handler->format(), QByteArray("ma"));
    }
}

void tst_Reading::failureLeavesImageUntouched_data()
{
    QTest::addColumn<QString>("renderer");
    QTest::addColumn<QByteArray>("scene");

    const QByteArray ascii("//Maya ASCII 2020 scene\n");
    QTest::newRow("not a scene") << QString() << QByteArray("\x89PNG\r\n\x1a\n");
    QTest::newRow("no renderer configured") << QStringLiteral("-") << ascii;
    QTest::newRow("renderer not on disk") << QStringLiteral("/nonexistent/renderer") << ascii;
    QTest::newRow("renderer not executable") << QStringLiteral("picture.tga") << ascii;
    QTest::newRow("renderer leaves nothing") << QStringLiteral("nothing") << ascii;
}

void tst_Reading::failureLeavesImageUntouched()
{
    QFETCH(QString, renderer);
    QFETCH(QByteArray, scene);

    // An empty name keeps the copying renderer from init(), so that row fails because of its scene
    // alone. Names with a leading slash are used as they are, others are taken from the work
    // directory.
    if (renderer == QLatin1String("-"))
        m_fixture.plugins->configure(QString());
    else if (renderer == QLatin1String("nothing"))
        m_fixture.plugins->configure(m_fixture.script(renderer, "exit 0"));
    else if (!renderer.isEmpty())
        m_fixture.plugins->configure(renderer.startsWith(QLatin1Char('/')) ? renderer : m_fixture.workPath(renderer));

    // The image starts as a shared copy of this one; a handler that wrote to it would detach it
    // and the comparison would differ.
    const QImage before = distinctPicture(2, 2, 9);
    QImage image = before;
    QBuffer buffer(&scene);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    std::unique_ptr<QImageIOHandler> handler(m_fixture.createHandler(&buffer));
    QVERIFY(!handler->read(&image));
    QCOMPARE(image, before);

    QImageReader reader(&buffer, "ma");
    // The handler may have moved the buffer, and a read starts at the current position; without
    // the rewind the reader could fail for want of a scene and not for the reason under test.
    buffer.seek(0);
    QVERIFY(reader.read().isNull());
}

void tst_Reading::plantedPictureIgnored()
{
    // Another user of a shared temporary directory may leave a picture or a
    // link under the renderer's fixed name; a read must not see either.
    QTemporaryDir elsewhere;
    const QString victim = elsewhere.filePath(QStringLiteral("victim"));
    QVERIFY(writeFile(victim, "precious"));
    // The picture lies directly in the temporary directory, where a renderer run without a private
    // directory would put it.
    const QString planted = MayaSceneRenderer::picturePath(m_fixture.tmp + QLatin1Char('/'));
    const QString link = m_fixture.tmp + QLatin1String("/znTgaImage.2.tga");
    QVERIFY(writeFile(planted, tga32(distinctPicture(2, 2, 7))));
    QVERIFY(QFile::link(victim, link));
    m_fixture.plugins->configure(m_fixture.script(QStringLiteral("nothing"), "exit 0"));

    QImage image;
    QVERIFY(QImageReader(m_fixture.sceneFile(QStringLiteral("scene.ma"), "//Maya ASCII 2020 scene\n")).read().isNull());
    QCOMPARE(readFile(planted), tga32(distinctPicture(2, 2, 7)));
    QCOMPARE(readFile(victim), QByteArray("precious"));

    m_fixture.plugins->configure(m_fixture.copyRenderer);
    QCOMPARE(QImageReader(m_fixture.workPath(QStringLiteral("scene.ma"))).read(), m_fixture.picture);
    QVERIFY(QFile::exists(planted));
    // Both must go before cleanup() runs. Removing the link leaves its target alone.
    QVERIFY(QFile::remove(planted));
    QVERIFY(QFile::remove(link));
}

void tst_Reading::copyStartsAtDevicePosition()
{
    const QString seen = m_fixture.workPath(QStringLiteral("seen"));
    m_fixture.plugins->configure(recordingRenderer(seen));
    // The leading x is not part of the scene: from position 0 the header would not match, and the
    // copy must leave out the x as well.
    QByteArray data("x//Maya ASCII 2020 scene\nbody;\n");
    QBuffer buffer(&data);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QVERIFY(buffer.seek(1));
    QImageReader reader(&buffer, "ma");
    QCOMPARE(reader.read(), m_fixture.picture);
    QCOMPARE(readFile(seen), data.mid(1));
}

void tst_Reading::secondReadFindsNoScene()
{
    QByteArray data("//Maya ASCII 2020 scene\n");
    QBuffer buffer(&data);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    std::unique_ptr<QImageIOHandler> handler(m_fixture.createHandler(&buffer));
    QImage image;
    QVERIFY(handler->read(&image));
    QCOMPARE(image, m_fixture.picture);
    // The first read left the device at its end, so nothing is left to recognise until it is
    // rewound.
    QVERIFY(!handler->read(&image));
    buffer.seek(0);
    QVERIFY(handler->read(&image));
}

void tst_Reading::sequentialDeviceCopiedWhole()
{
    const QString seen = m_fixture.workPath(QStringLiteral("seen"));
    m_fixture.plugins->configure(recordingRenderer(seen));
    QByteArray data("//Maya ASCII 2020 scene\n");
    // Numbered lines make a lost, repeated or swapped block show up when the copy is compared byte
    // for byte.
    for (int i = 0; data.size() < 3 * 1024 * 1024; ++i)
        data += "createNode transform -n \"node" + QByteArray::number(i) + "\";\n";
    TrickleDevice device(data, 4093, 7);
    std::unique_ptr<QImageIOHandler> handler(m_fixture.createHandler(&device));
    QImage image;
    QVERIFY(handler->read(&image));
    QCOMPARE(image, m_fixture.picture);
    QCOMPARE(readFile(seen), data);
}

namespace {

// A scene on a sequential device that never ends, as a stream from a
// process that never stops writing.
class EndlessDevice : public QIODevice
{
public:
    EndlessDevice() { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }
    // Never falls to zero, so a caller waiting for the end by this value would never see it.
    qint64 bytesAvailable() const override { return (1 << 16) + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        static const QByteArray head("//Maya ASCII 2020 scene\n");
        // Hands out 65536 bytes at most a call. m_pos runs on across calls, so the header appears
        // once and blanks follow it for ever.
        const qint64 n = qMin<qint64>(maxSize, 1 << 16);
        for (qint64 i = 0; i < n; ++i, ++m_pos)
            data[i] = m_pos < head.size() ? head.at(int(m_pos)) : ' ';
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    qint64 m_pos = 0;
};

} // namespace

// The copy stops at the configured limit, or the default one; a scene of
// known size over it is not copied at all.
void tst_Reading::copyLimit_data()
{
    QTest::addColumn<QString>("source"); // file, sparse file, sequential, endless
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QByteArray>("limitLine");
    QTest::addColumn<bool>("read");

    const qint64 mib = 1 << 20;
    QTest::newRow("file at the limit") << "file" << mib << QByteArray("1") << true;
    QTest::newRow("file one byte over") << "file" << mib + 1 << QByteArray("1") << false;
    QTest::newRow("sequential at the limit") << "sequential" << 2 * mib << QByteArray("2") << true;
    QTest::newRow("sequential one byte over") << "sequential" << 2 * mib + 1 << QByteArray("2") << false;
    QTest::newRow("sequential without end") << "endless" << qint64(0) << QByteArray("1") << false;
    // 1x must not be taken as 1, or this file, a byte over one MiB, would be refused.
    QTest::newRow("limit not a number: default") << "file" << mib + 1 << QByteArray("1x") << true;
    QTest::newRow("sparse file over the default limit") << "sparse" << (MayaRenderConfig::DefaultSceneLimitMiB << 20) + 1 << QByteArray() << false;
    // 20 GiB is a multiple of 2 to the power of 32, so a size cut to 32 bits would be 0 and slip
    // under the limit.
    QTest::newRow("sparse 20 GiB file") << "sparse" << (qint64(20) << 30) << QByteArray("8192") << false;
}

void tst_Reading::copyLimit()
{
    QFETCH(QString, source);
    QFETCH(qint64, size);
    QFETCH(QByteArray, limitLine);
    QFETCH(bool, read);

    const QString marker = m_fixture.workPath(QStringLiteral("ran"));
    // The limit goes into a section of its own, so the configuration is put together here. The
    // script creates the marker, which tells whether the renderer was started at all.
    QByteArray config = "<MayaRender>\n" + QFile::encodeName(m_fixture.markingRenderer(marker)) + "\n";
    if (!limitLine.isEmpty())
        config += "# the largest scene copied, in MiB\n<MayaSceneLimit>\n" + limitLine + "\n";
    QVERIFY(writeFile(m_fixture.plugins->configPath(), config));

    const QByteArray head("//Maya ASCII 2020 scene\n");
    QByteArray data;
    if (source != QLatin1String("sparse") && source != QLatin1String("endless"))
        data = head + QByteArray(int(size) - head.size(), ' ');
    const QString path = m_fixture.workPath(QStringLiteral("limit.ma"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite | QIODevice::Truncate));
    // Runs on a failed check too. A marker left over would make the next refused row look as if
    // the renderer had run.
    const auto removeScene = qScopeGuard([&] { file.close(); QFile::remove(path); QFile::remove(marker); });
    QCOMPARE(file.write(source == QLatin1String("sparse") ? head : data), qint64(source == QLatin1String("sparse") ? head.size() : data.size()));
    // Growing the file by resize() leaves a hole instead of writing data, which makes 20 GiB
    // affordable on file systems that support it.
    if (source == QLatin1String("sparse"))
        QVERIFY(file.resize(size));
    // Writing left the position at the end of what was written, and the read starts where the
    // device stands.
    QVERIFY(file.seek(0));

    TrickleDevice sequential(data, 65536);
    EndlessDevice endless;
    QIODevice *device = source == QLatin1String("sequential") ? static_cast<QIODevice *>(&sequential)
        : source == QLatin1String("endless")                 ? static_cast<QIODevice *>(&endless)
                                                              : &file;
    std::unique_ptr<QImageIOHandler> handler(m_fixture.createHandler(device));
    QImage image;
    // ignoreMessage() also fails the test if the warning does not come, so the refusal must be for
    // size.
    if (!read)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^cannot copy the scene: the scene is larger than ")));
    QCOMPARE(handler->read(&image), read);
    QCOMPARE(QFile::exists(marker), read);
    if (read)
        QCOMPARE(image, m_fixture.picture);
}

// canRead(), the size and the read of one handler take the configuration
// as it was at the first of them, whatever is written in between.
void tst_Reading::configurationReadOncePerHandler()
{
    const QString first = m_fixture.workPath(QStringLiteral("first"));
    const QString second = m_fixture.workPath(QStringLiteral("second"));
    const auto marking = [this](const QString &marker) {
        // Scripts are named after their markers, first.sh and second.sh; under one name the second
        // would overwrite the first, and the old configuration would run the new script.
        return m_fixture.script(QFileInfo(marker).fileName() + QLatin1String(".sh"),
                                parseArgs + "touch \"" + QFile::encodeName(marker) + "\"\n"
                                "cp \"" + m_fixture.picturePath.toLocal8Bit() + "\" \"" + scriptPicturePath() + "\"");
    };
    m_fixture.plugins->configure(marking(first), QStringLiteral("-x 64 -y 48"));
    QByteArray data("//Maya ASCII 2020 scene\n");
    QBuffer buffer(&data);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    std::unique_ptr<QImageIOHandler> handler(m_fixture.createHandler(&buffer));
    // canRead() is the first use of the configuration; the one written after it must affect
    // neither the size nor the read.
    QVERIFY(handler->canRead());
    m_fixture.plugins->configure(marking(second), QStringLiteral("-x 32 -y 24"));
    QCOMPARE(handler->option(QImageIOHandler::Size).toSize(), QSize(64, 48));
    QImage image;
    QVERIFY(handler->read(&image));
    QVERIFY(QFile::exists(first));
    QVERIFY(!QFile::exists(second));
    QFile::remove(first);
}

void tst_Reading::awkwardPaths()
{
    // Blanks and place markers in the temporary directory, in the renderer's
    // path and in its arguments all arrive as they were written.
    const QString dir = m_fixture.workPath(QStringLiteral("my %2 tmp"));
    const QString rendererDir = m_fixture.workPath(QStringLiteral("bin %1 %2"));
    QVERIFY(QDir().mkpath(dir));
    QVERIFY(QDir().mkpath(rendererDir));
    const QString argsFile = m_fixture.workPath(QStringLiteral("args"));
    const QString renderer = writeScript(rendererDir + QLatin1String("/render %2"),
                                         parseArgs + "printf '%s\\n' \"$@\" > \"" + argsFile.toLocal8Bit() + "\"\n"
                                         "cp \"" + m_fixture.picturePath.toLocal8Bit() + "\" \"" + scriptPicturePath() + "\"");
    m_fixture.plugins->configure(renderer, QStringLiteral("-cam \"front %1 cam\" -x 64"));

    // The variable is changed just around the read and put back before the checks, because a
    // failing check returns from the function.
    qputenv("TMPDIR", QFile::encodeName(dir));
    const QImage image = QImageReader(m_fixture.sceneFile(QStringLiteral("scene.ma"), "//Maya ASCII 2020 scene\n")).read();
    qputenv("TMPDIR", QFile::encodeName(m_fixture.tmp));

    QCOMPARE(image, m_fixture.picture);
    QStringList args = QString::fromLocal8Bit(readFile(argsFile)).split(QLatin1Char('\n'));
    QCOMPARE(args.takeLast(), QString());
    // Thirteen are four extra arguments, five fixed ones, the directory, the image name flag and
    // its value, and the scene.
    QCOMPARE(args.size(), 13);
    QCOMPARE(args.mid(0, 4), QStringList({QStringLiteral("-cam"), QStringLiteral("front %1 cam"), QStringLiteral("-x"),
                                          QStringLiteral("64")}));
    // Built from empty parts, the list still has nine entries: 0 to 4 fixed, 5 the directory, 6
    // and 7 the image name, 8 the scene.
    const QStringList contract = MayaSceneRenderer::rendererArguments(QStringList(), QString(), QString());
    QCOMPARE(args.mid(4, 5), contract.mid(0, 5));
    const QString renderDir = args.at(9);
    QVERIFY2(renderDir.startsWith(dir + QLatin1Char('/')) && renderDir.endsWith(QLatin1Char('/')), qPrintable(renderDir));
    QCOMPARE(args.mid(10, 2), contract.mid(6, 2));
    const QString scene = args.at(12);
    QCOMPARE(QFileInfo(scene).absolutePath() + QLatin1Char('/'), renderDir);
    QVERIFY(QFileInfo(scene).fileName().startsWith(QLatin1String("MayaTemp")));
    QCOMPARE(entries(dir), QStringList());
}

class ReadThread : public QThread
{
public:
    explicit ReadThread(const QString &path) : m_path(path) {}
    QImage image;

protected:
    void run() override { image = QImageReader(m_path).read(); }

private:
    QString m_path;
};

void tst_Reading::concurrentReads()
{
    // Each scene names the picture its renderer is to hand back; reads that
    // shared a directory would mix them up.
    constexpr int count = 8;
    QList<QImage> pictures;
    for (int i = 0; i < count; ++i) {
        pictures << distinctPicture(6, 4, 10 * i);
        QVERIFY(writeFile(m_fixture.workPath(QStringLiteral("picture%1.tga").arg(i)), tga32(pictures.last())));
    }
    // The second line of the scene is the number of the picture to copy. The pause keeps the
    // renderers running side by side, so that shared files would be overwritten.
    m_fixture.plugins->configure(m_fixture.script(QStringLiteral("pick"),
                                parseArgs + "n=$(sed -n 2p \"$scene\"); sleep 0.2\n"
                                "cp \"" + m_fixture.workDir().toLocal8Bit() + "/picture$n.tga\" \"" + scriptPicturePath() + "\""));
    std::vector<std::unique_ptr<ReadThread>> threads;
    for (int i = 0; i < count; ++i) {
        const QString scene = m_fixture.sceneFile(QStringLiteral("scene%1.ma").arg(i), "//Maya ASCII 2020 scene\n" + QByteArray::number(i) + '\n');
        threads.emplace_back(new ReadThread(scene));
    }
    // Started in a loop of their own, after the scenes and pictures are all written, so that the
    // reads overlap.
    for (auto &thread : threads)
        thread->start();
    for (auto &thread : threads)
        QVERIFY(thread->wait(60000));
    for (int i = 0; i < count; ++i)
        QCOMPARE(threads[size_t(i)]->image, pictures.at(i));
}

// The host's allocation limit in MiB for the life of the object (-1: Qt's
// default): Qt 6 hosts set it through QImageReader, Qt 5 hosts, which have
// no such call, through the variable Qt 6 also reads.
class HostAllocationLimit
{
public:
    explicit HostAllocationLimit(int megabytes)
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        : m_previous(QImageReader::allocationLimit())
    {
        if (megabytes >= 0)
            QImageReader::setAllocationLimit(megabytes);
    }
    ~HostAllocationLimit() { QImageReader::setAllocationLimit(m_previous); }
    static bool isDefault() { return QImageReader::allocationLimit() == 128; }

private:
    const int m_previous;
#else
    {
        if (megabytes >= 0)
            qputenv("QT_IMAGEIO_MAXALLOC", QByteArray::number(megabytes));
    }
    // Unsetting is enough to restore the state, since allocationLimit() skips when the variable
    // was set beforehand.
    ~HostAllocationLimit() { qunsetenv("QT_IMAGEIO_MAXALLOC"); }
    static bool isDefault() { return !qEnvironmentVariableIsSet("QT_IMAGEIO_MAXALLOC"); }
#endif
};

void tst_Reading::allocationLimit_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("success");

    // 8192 x 4096 ARGB32 pixels take 128 MiB, the default limit of Qt 6.
    QTest::newRow("at the default limit") << -1 << 8192 << 4096 << true;
    // 32 more rows of 8192 pixels at 4 bytes are exactly 1 MiB.
    QTest::newRow("a MiB above the default limit") << -1 << 8192 << 4128 << false;
    QTest::newRow("2 MiB picture, host's limit 1 MiB") << 1 << 1024 << 512 << false;
    QTest::newRow("2 MiB picture, host's limit 2 MiB") << 2 << 1024 << 512 << true;
    // Zero turns the limit off in Qt, unlike -1, which leaves the default.
    QTest::newRow("above the default, host sets no limit") << 0 << 8192 << 4128 << true;
}

// The renderer's picture is a header on a sparse body, so that only the
// decoded image would cost memory. Qt 6 and Qt 5 hosts alike refuse what
// Qt 6 refuses, under its default limit or the host's.
void tst_Reading::allocationLimit()
{
    QFETCH(int, limit);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, success);

    if (!HostAllocationLimit::isDefault())
        QSKIP("this test's environment sets an allocation limit of its own");
    // Lives to the end of the function, so the next row starts from the default again even after a
    // failed check.
    const HostAllocationLimit hostLimit(limit);
    // The first 18 bytes are the TGA header; width and height are little-endian 16-bit numbers at
    // bytes 12 and 14 and are overwritten with the row's values.
    QByteArray header = tga32(QImage(1, 1, QImage::Format_ARGB32)).left(18);
    qToLittleEndian<quint16>(quint16(width), header.data() + 12);
    qToLittleEndian<quint16>(quint16(height), header.data() + 14);
    const QString headerPath = m_fixture.workPath(QStringLiteral("header.tga"));
    QVERIFY(writeFile(headerPath, header));
    // Header plus four bytes a pixel: 1024 x 512 gives 18 + 2097152 = 2097170.
    const qint64 size = 18 + qint64(width) * height * 4;
    m_fixture.plugins->configure(m_fixture.script(QStringLiteral("sparse"),
        parseArgs + "cp \"" + QFile::encodeName(headerPath) + "\" \"${rd}znTgaImage.1.tga\"\n"
        "truncate -s " + QByteArray::number(size) + " \"${rd}znTgaImage.1.tga\""));

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    if (!success)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("allocation limit")));
#endif
    const QImage image = QImageReader(m_fixture.sceneFile(QStringLiteral("scene.ma"), asciiScene)).read();
    QCOMPARE(image.isNull(), !success);
    if (success) {
        QCOMPARE(image.size(), QSize(width, height));
        // truncate pads with zeros, so even the last pixel has to be transparent black.
        QCOMPARE(image.pixel(width - 1, height - 1), 0u);
    }
}

QTEST_GUILESS_MAIN(tst_Reading)
#include "tst_reading.moc"
