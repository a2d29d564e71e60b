/*
 * Checks the sizes that the image plug-in reports before rendering, the size it asks the renderer
 * for on scaled reads, and the reason it gives when a read fails. The scenes are built in memory
 * as ASCII text or binary chunks, and small shell scripts stand in for the renderer, copying a
 * prepared picture or failing in a chosen way. The tests go through QImageReader, and some also
 * run a copy of scene2png that loads the same plug-in. init() restores the default renderer before
 * a row and cleanup() demands that the temporary directory is empty after it, so rows do not
 * depend on one another.
 */
#include "common/readfixture.h"
#include "sceneinfo/sceneresolution.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QtEndian>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer with a macro of its own, Clang through __has_feature. That test
// needs a nested #if, as a compiler without __has_feature could not parse it in the same
// condition.
#define SIZES_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SIZES_UNDER_ASAN 1
#endif
#endif

using namespace TestSupport;

namespace {

// A sequential device that hands out its data in pipe-sized pieces.
class PipeDevice : public QIODevice
{
public:
    // Opens itself, so a PipeDevice can be read as soon as it exists.
    explicit PipeDevice(const QByteArray &data) : m_data(data) { open(QIODevice::ReadOnly); }
    // Tells Qt that seeking is impossible. A reader that looks ahead therefore has to keep what it
    // has read.
    bool isSequential() const override { return true; }
    // QIODevice may have buffered bytes that readData() already gave out, so the count of the base
    // class is added to what is left here.
    qint64 bytesAvailable() const override { return m_data.size() - m_pos + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // Takes the smallest of the request, 64 KiB and what is left, so a large request is
        // answered short and the caller has to ask again.
        const qint64 n = qMin<qint64>(qMin<qint64>(maxSize, 65536), m_data.size() - m_pos);
        // At the end of the data -1 tells QIODevice that no more will come; 0 would mean that
        // nothing is there at the moment.
        if (n <= 0)
            return -1;
        memcpy(data, m_data.constData() + m_pos, size_t(n));
        m_pos += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_pos = 0;
};

// Maya binary chunks, as the format description lays them out.
QByteArray chunkHeader(const QByteArray &id, quint64 size, bool wide)
{
    // The header takes 16 bytes in the wide layout (id, 4 pad bytes, 64-bit size) and 8 in the
    // narrow one (id, 32-bit size).
    QByteArray header = id;
    if (wide) {
        header += QByteArray("\x12\x34\x00\x00", 4); // pad bytes carry no meaning
        quint64 be = qToBigEndian(size);
        header += QByteArray(reinterpret_cast<const char *>(&be), 8);
    } else {
        // The narrow layout has 32 bits for the size, so larger values would lose their upper
        // part. sparseScenes_data() keeps its FOR4 forms below that limit.
        quint32 be = qToBigEndian(quint32(size));
        header += QByteArray(reinterpret_cast<const char *>(&be), 4);
    }
    return header;
}

// Pads the data to the alignment of the layout. The size in the header is that of the data alone,
// so a reader has to work out the padding to find the next chunk.
QByteArray leaf(const QByteArray &id, const QByteArray &data, bool wide)
{
    const int alignment = wide ? 8 : 4;
    // For 11 bytes this gives 1 in the narrow layout (4 - 3) and 5 in the wide one (8 - 3). The
    // outer remainder turns a full step into 0 when the data is already aligned.
    const int padding = (alignment - data.size() % alignment) % alignment;
    return chunkHeader(id, quint64(data.size()), wide) + data + QByteArray(padding, '\0');
}

// Completes the id with the digit of the layout, so "LIS" becomes "LIS8" or "LIS4". The size
// counts the 4 bytes of the type in addition to the children.
QByteArray group(const QByteArray &id, const QByteArray &type, const QByteArray &children, bool wide)
{
    return chunkHeader(id + (wide ? "8" : "4"), quint64(4 + children.size()), wide) + type + children;
}

// The payload is the name, a zero byte, one more byte and the value as a big-endian double. For
// "w" that makes 11 bytes, so these chunks also exercise the padding.
QByteArray dble(const QByteArray &name, double value, bool wide)
{
    quint64 bits;
    // memcpy takes over the bit pattern of the double, which can then be swapped like an integer.
    memcpy(&bits, &value, 8);
    bits = qToBigEndian(bits);
    return leaf("DBLE", name + '\0' + '\x20' + QByteArray(reinterpret_cast<const char *>(&bits), 8), wide);
}

// A scene with a header, a polyCube whose w/h are not a resolution, a mesh
// blob large enough to be stepped over, optionally the defaultResolution's
// form (SLCT or CREA), and the connections.
QByteArray binaryScene(bool wide, const QByteArray &resolutionForm, int width, int height)
{
    QByteArray nodes = group("FOR", "HEAD", leaf("VERS", "2024", wide), wide);
    // Uses the same attribute names, w and h, as the resolution. A scan that ignored which node it
    // is in would report 7 x 9.
    nodes += group("FOR", "PCUB", leaf("CREA", QByteArray("\x80polyCube1\0", 11), wide)
                       + dble("w", 7, wide) + dble("h", 9, wide), wide);
    // The 300000 bytes are more than one 64 KiB piece of a PipeDevice, so on a sequential device
    // skipping this blob takes several reads.
    nodes += group("FOR", "DMSH", leaf("CREA", QByteArray("\x80meshShape\0", 11), wide)
                       + leaf("MESH", QByteArray("o\0\x20", 3) + QByteArray(300000, '\x01'), wide), wide);
    if (resolutionForm == "SLCT") {
        nodes += group("FOR", "SLCT", leaf("SLCT", ":defaultResolution", wide)
                           + dble("pa", 1, wide) + dble("w", width, wide) + dble("h", height, wide), wide);
    } else if (resolutionForm == "CREA") {
        // The literal is split after \x81 because the "de" of the name would otherwise be read as
        // further hexadecimal digits of the escape.
        nodes += group("FOR", "RESO", leaf("CREA", QByteArray("\x81" "defaultResolution\0", 19), wide)
                           + dble("w", width, wide) + dble("h", height, wide), wide);
    }
    nodes += group("LIS", "CONS", group("FOR", "CONN", leaf("CWFL", QByteArray("\0a.msg\0b.msg\0", 13), wide), wide), wide);
    nodes += group("FOR", "HEAD", leaf("OBJN", "3", wide), wide);
    // The outer form is built last, as its size depends on everything inside it.
    return group("FOR", "Maya", nodes, wide);
}

QByteArray maScene(const QByteArray &body)
{
    return "//Maya ASCII 2020 scene\n//Codeset: UTF-8\nrequires maya \"2020\";\n" + body;
}

// The TGA the fake renderer hands back for a -x W -y H request.
QString picturePath(const QString &dir, const QSize &size)
{
    // loggingRenderer() puts together the same name in shell code, so the two have to be changed
    // together.
    return QStringLiteral("%1/pic-%2x%3.tga").arg(dir).arg(size.width()).arg(size.height());
}

// Collects what the plug-in says in its own category.
QStringList *caught = nullptr;
QtMessageHandler previousHandler = nullptr;

// Takes over warnings of one category and passes other messages on to the handler before it, so
// unexpected output still reaches the test log.
void catchMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (caught && type == QtWarningMsg && qstrcmp(context.category, "qmaya.imageformat") == 0) {
        caught->append(message);
        return;
    }
    previousHandler(type, context, message);
}

// Collects messages for as long as it lives. The state is global, so two of these must not exist
// at the same time.
class MessageCatcher
{
public:
    MessageCatcher()
    {
        // The target is set before the handler goes in, and the destructor undoes both in reverse,
        // so the handler does not meet a pointer to a list that is gone.
        caught = &messages;
        previousHandler = qInstallMessageHandler(catchMessage);
    }
    ~MessageCatcher()
    {
        qInstallMessageHandler(previousHandler);
        caught = nullptr;
    }
    QStringList messages;
};

} // namespace

// One value for each kind of failed read; reasons() turns it into a configuration, a damaged
// picture or a limit.
enum class Fault {
    NoRenderer, MissingRenderer, NotExecutable, ExitStatus, Signal, NoPicture,
    RunLength, SixteenBits, ShortPixels, AllocationLimit, CopyFails,
};
Q_DECLARE_METATYPE(Fault)

// Sizes before reading, scaled reads, and the reasons of failed reads,
// through the built module and QImageReader.
class tst_Sizes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void size_data();
    void size();
    // Runs over the same rows as size(), so a scene added there is checked against the preview
    // renderer as well.
    void previewRendersThatSize_data() { size_data(); }
    void previewRendersThatSize();
    void sparseScenes_data();
    void sparseScenes();
    void sharedScenes_data();
    void sharedScenes();
    void scaledSize_data();
    void scaledSize();
    void scaledSizeWithIgnoringRenderer_data();
    void scaledSizeWithIgnoringRenderer();
    void scene2pngAsksForThumbnail();
    void reasons_data();
    void reasons();
    void chattyRendererBounded();

private:
    QString scene2png() const;
    // The status is the exit status of the program, or -1 if it did not finish in time or was
    // ended by a signal.
    struct Run { int status; QByteArray err; };
    Run runScene2png(const QStringList &args, const QByteArray &shellPrefix = QByteArray(),
                     const QByteArray &extraEnv = QByteArray()) const;
    void writePicture(const QSize &size);
    QString loggingRenderer(bool honoursSize);

    ReadFixture m_fixture;
    // Where the renderer script of size() leaves the scene it was given, for comparison with the
    // original.
    QString m_seen;
    // Where loggingRenderer() writes the command line it was called with.
    QString m_argsLog;
};

void tst_Sizes::initTestCase()
{
    QVERIFY2(m_fixture.setUp(), "the plug-in module and a private temporary directory are needed");
    m_seen = m_fixture.workPath(QStringLiteral("seen-scene"));
    m_argsLog = m_fixture.workPath(QStringLiteral("arguments"));
    // scene2png finds the plug-ins at ../plugins beside its own directory.
    const QString bin = m_fixture.workPath(QStringLiteral("bin"));
    QVERIFY(QDir().mkpath(bin));
    // A copy is used because the program looks for plug-ins relative to where it lies; beside the
    // link made next, it finds the plug-in and configuration under test.
    QVERIFY(QFile::copy(qEnvironmentVariable("QMAYA_BIN_DIR") + QLatin1String("/scene2png"), scene2png()));
    QVERIFY(QFile::link(m_fixture.plugins->root(), m_fixture.workPath(QStringLiteral("plugins"))));
}

// Qt Test calls this before every data row, not just before each test function. The files left by
// an earlier row are removed so that a renderer that did not run cannot go unnoticed.
void tst_Sizes::init()
{
    m_fixture.plugins->configure(m_fixture.copyRenderer);
    QFile::remove(m_seen);
    QFile::remove(m_argsLog);
}

// Runs after every row, failed reads included. Anything left in the temporary directory, such as a
// copy of a scene, fails the row.
void tst_Sizes::cleanup()
{
    QCOMPARE(entries(m_fixture.tmp), QStringList());
}

QString tst_Sizes::scene2png() const
{
    return m_fixture.workPath(QStringLiteral("bin/scene2png"));
}

// Runs the copied converter with the temporary directory of the fixture, and hands back its exit
// status and standard error. The prefix is shell code put in front of the call; extraEnv is a
// single NAME=value pair.
tst_Sizes::Run tst_Sizes::runScene2png(const QStringList &args, const QByteArray &shellPrefix,
                                       const QByteArray &extraEnv) const
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), m_fixture.tmp);
    // A path from outside could lead to another build of the plug-in, ahead of the one linked
    // beside the program.
    env.remove(QStringLiteral("QT_PLUGIN_PATH"));
    // Split at the first equals sign, so a value may contain more of them, as the options of
    // AddressSanitizer do.
    if (!extraEnv.isEmpty())
        env.insert(QString::fromLatin1(extraEnv.left(extraEnv.indexOf('='))),
                   QString::fromLatin1(extraEnv.mid(extraEnv.indexOf('=') + 1)));
    process.setProcessEnvironment(env);
    // Through a shell, so that a row can set limits for the converter alone.
    QStringList shellArgs{QStringLiteral("-c"), QString::fromLocal8Bit(shellPrefix) + QStringLiteral(" exec \"$0\" \"$@\""), scene2png()};
    shellArgs += args;
    process.start(QStringLiteral("/bin/sh"), shellArgs);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return {-1, process.readAllStandardError()};
    return {process.exitCode(), process.readAllStandardError()};
}

// The third argument varies the picture with its width, 64 giving 1 and 192 giving 3. A test that
// rebuilds the expected picture has to use the same remainder.
void tst_Sizes::writePicture(const QSize &size)
{
    QVERIFY(writeFile(picturePath(m_fixture.workDir(), size),
                      tga32(distinctPicture(size.width(), size.height(), size.width() % 7))));
}

// Logs its arguments; hands back the picture of the size it was asked for,
// or, ignoring -x and -y, always the one of the scene's own size.
QString tst_Sizes::loggingRenderer(bool honoursSize)
{
    const QByteArray dir = QFile::encodeName(m_fixture.workDir());
    // The variable p holds the word before the current one, so the arguments "-x 64 -y 36" set x
    // to 64 and y to 36 and pic-64x36.tga is copied. If no picture of that size was prepared, the
    // copy fails and the read with it.
    const QByteArray pick = honoursSize
        ? "x=; y=; p=; for a in \"$@\"; do [ \"$p\" = -x ] && x=$a; [ \"$p\" = -y ] && y=$a; p=$a; done\n"
          "cp \"" + dir + "/pic-${x}x${y}.tga\" \"${rd}znTgaImage.1.tga\"\n"
        : "cp \"" + dir + "/pic-192x108.tga\" \"${rd}znTgaImage.1.tga\"\n";
    return m_fixture.script(honoursSize ? QStringLiteral("honouring") : QStringLiteral("ignoring"),
                            parseArgs + "echo \"$*\" > \"" + QFile::encodeName(m_argsLog) + "\"\n" + pick);
}

// Each row has a scene, the configured renderer arguments and the size that must come out. Where
// neither sets an edge, the default of 960 x 540 applies, for width and height separately.
void tst_Sizes::size_data()
{
    QTest::addColumn<QByteArray>("scene");
    QTest::addColumn<QString>("args");
    QTest::addColumn<QSize>("expected");

    const QByteArray hd = "select -ne :defaultResolution;\n\tsetAttr \".w\" 1920;\n\tsetAttr \".h\" 1080;\n";
    QTest::newRow("ascii, no resolution") << maScene("select -ne :defaultResolution;\n\tsetAttr \".pa\" 1;\n")
                                          << QString() << QSize(960, 540);
    QTest::newRow("ascii, defaultResolution") << maScene(hd) << QString() << QSize(1920, 1080);
    QTest::newRow("ascii, long names") << maScene("select -noExpand :defaultResolution;\n\tsetAttr \".width\" 640;\n"
                                                     "\tsetAttr -k on \".height\" 480;\n")
                                       << QString() << QSize(640, 480);
    // Just the width is set, so the height falls back to 540. The node is named in the attribute
    // itself, once with and once without the leading colon.
    QTest::newRow("ascii, width only, by full name")
        << maScene("setAttr \":defaultResolution.w\" 800;\nsetAttr \"defaultResolution.pa\" 1;\n")
        << QString() << QSize(800, 540);
    // A resolution node connected to the render globals outranks defaultResolution, although that
    // one comes later in the scene. The cube's own w and h must not count for either.
    QTest::newRow("ascii, connected resolution node")
        << maScene("createNode resolution -n \"hdRes\";\n\tsetAttr \".w\" 1280;\n\tsetAttr \".h\" 720;\n"
                      "createNode polyCube -n \"cube\";\n\tsetAttr \".w\" 5;\n\tsetAttr \".h\" 6;\n"
                      "select -ne :defaultResolution;\n\tsetAttr \".w\" 320;\n\tsetAttr \".h\" 240;\n"
                      "connectAttr \"hdRes.msg\" \":defaultRenderGlobals.res\";\n")
        << QString() << QSize(1280, 720);
    // The same kind of node without the connection has no effect, so the scan cannot simply take
    // the first resolution node it meets.
    QTest::newRow("ascii, resolution node not connected")
        << maScene("createNode resolution -n \"spare\";\n\tsetAttr \".w\" 1280;\n\tsetAttr \".h\" 720;\n"
                      "select -ne :defaultResolution;\n\tsetAttr \".w\" 320;\n\tsetAttr \".h\" 240;\n")
        << QString() << QSize(320, 240);
    // The commented and the quoted statements would give 11, 12 or 13. Just the real height of 600
    // may count, which leaves the width at its default.
    QTest::newRow("ascii, statements in strings and comments do not count")
        << maScene("// select -ne :defaultResolution; setAttr \".w\" 11;\n"
                      "createNode script -n \"s\";\n\tsetAttr \".b\" -type \"string\" \"select -ne :defaultResolution;\\n"
                      "setAttr \\\".w\\\" 12; setAttr \\\".h\\\" 13;\";\n"
                      "select -ne :defaultResolution;\n\tsetAttr \".h\" 600;\n")
        << QString() << QSize(960, 600);
    // The attribute is given one word of almost 600000 digits, so the statement is far longer than
    // one read. The scan has to get across it and still find the resolution behind it.
    QTest::newRow("ascii, resolution after a long statement")
        << maScene("createNode mesh -n \"m\";\n\tsetAttr -s 200000 \".vt\" " + QByteArray(600000, '1').replace(1, 1, " ") + ";\n" + hd)
        << QString() << QSize(1920, 1080);
    QTest::newRow("ascii, -x and -y configured") << maScene(hd) << QStringLiteral("-r sw -x 400 -y 300") << QSize(400, 300);
    // An edge from the arguments replaces that edge alone; the other one still comes from the
    // scene.
    QTest::newRow("ascii, -x configured") << maScene(hd) << QStringLiteral("-x 400") << QSize(400, 1080);
    QTest::newRow("ascii, -y configured, no resolution") << maScene(QByteArray()) << QStringLiteral("-y 100") << QSize(960, 100);
    // Numbers are read as the preview's reader reads them: decimal, the
    // number at the start of the word.
    QTest::newRow("ascii, hexadecimal edges set none")
        << maScene("select -ne :defaultResolution;\n\tsetAttr \".w\" 0x10;\n\tsetAttr \".h\" 0x3c0;\n")
        << QString() << QSize(960, 540);
    QTest::newRow("ascii, exponent and plus sign")
        << maScene("select -ne :defaultResolution;\n\tsetAttr \".w\" 6.4e2;\n\tsetAttr \".h\" +480;\n")
        << QString() << QSize(640, 480);
    QTest::newRow("ascii, fractions cut to whole pixels")
        << maScene("select -ne :defaultResolution;\n\tsetAttr \".w\" 100.9;\n\tsetAttr \".h\" 1.5;\n")
        << QString() << QSize(100, 1);
    // The largest edge accepted is 65535 and the smallest is 1, and this row takes both at once.
    QTest::newRow("ascii, edges at the limit")
        << maScene("select -ne :defaultResolution;\n\tsetAttr \".w\" 65535;\n\tsetAttr \".h\" 1;\n")
        << QString() << QSize(65535, 1);
    // 65536 is one too many, and 0.5 is cut to 0, one too few. Neither edge is clamped to the
    // limit; both fall back to the default.
    QTest::newRow("ascii, edges past the limits set none")
        << maScene("select -ne :defaultResolution;\n\tsetAttr \".w\" 65536;\n\tsetAttr \".h\" 0.5;\n")
        << QString() << QSize(960, 540);
    // Many resolution nodes, the render globals naming one of them; node i
    // is nodeSize(i).
    const auto nodeSize = [](int i) { return QSize(10 + i % 500, 5 + i % 300); };
    // Builds a scene of count nodes and connects one of them. Neighbours differ in both edges,
    // node 16 being 26 x 21 and node 17 being 27 x 22, so picking the wrong one shows up.
    const auto manyNodes = [nodeSize](int count, int connected) {
        QByteArray body;
        for (int i = 1; i <= count; ++i) {
            body += "createNode resolution -n \"res" + QByteArray::number(i) + "\";\n"
                    "\tsetAttr \".w\" " + QByteArray::number(nodeSize(i).width()) + ";\n"
                    "\tsetAttr \".h\" " + QByteArray::number(nodeSize(i).height()) + ";\n";
        }
        body += "select -ne :defaultResolution;\n\tsetAttr \".w\" 320;\n\tsetAttr \".h\" 200;\n";
        body += "connectAttr \"res" + QByteArray::number(connected) + ".msg\" \":defaultRenderGlobals.res\";\n";
        return maScene(body);
    };
    // This row and the next one stand on either side of 16 nodes, so a change in behaviour at that
    // number would be seen.
    QTest::newRow("ascii, 16th of 40 resolution nodes") << manyNodes(40, 16) << QString() << nodeSize(16);
    QTest::newRow("ascii, 17th of 40 resolution nodes") << manyNodes(40, 17) << QString() << nodeSize(17);
    const int most = int(SceneInfo::MaxResolutionNodes) - 1; // beside defaultResolution
    QTest::newRow("ascii, the last of as many resolution nodes as are kept")
        << manyNodes(most, most) << QString() << nodeSize(most);
    // The binary rows run in both layouts, since headers, padding and alignment differ between
    // them.
    for (const bool wide : {false, true}) {
        const QByteArray flavour = wide ? "FOR8" : "FOR4";
        QTest::newRow(flavour + ", SLCT form") << binaryScene(wide, "SLCT", 1024, 768) << QString() << QSize(1024, 768);
        QTest::newRow(flavour + ", CREA form") << binaryScene(wide, "CREA", 720, 1280) << QString() << QSize(720, 1280);
        QTest::newRow(flavour + ", no resolution") << binaryScene(wide, QByteArray(), 0, 0) << QString() << QSize(960, 540);
        QTest::newRow(flavour + ", -x and -y configured") << binaryScene(wide, "SLCT", 1024, 768) << QStringLiteral("-x 64 -y 48")
                                                          << QSize(64, 48);
    }
}

// Reads the scene once from a file and once from a device that cannot seek. Finding the size means
// reading part of the scene, and the renderer must still get the whole of it afterwards.
void tst_Sizes::size()
{
    QFETCH(QByteArray, scene);
    QFETCH(QString, args);
    QFETCH(QSize, expected);

    // Keeps a copy of the scene it was handed before it delivers the picture, so the test can see
    // which bytes reached the renderer.
    const QString copying = m_fixture.script(QStringLiteral("keeping"),
        parseArgs + "cp \"$scene\" \"" + QFile::encodeName(m_seen) + "\"\n"
        "cp \"" + QFile::encodeName(m_fixture.picturePath) + "\" \"${rd}znTgaImage.1.tga\"");
    m_fixture.plugins->configure(copying, args);
    const QString path = m_fixture.sceneFile(QStringLiteral("scene.ma"), scene);

    for (const bool sequential : {false, true}) {
        // Without this the second pass could be satisfied by the copy left from the first.
        QFile::remove(m_seen);
        QFile file(path);
        PipeDevice pipe(scene);
        if (!sequential)
            QVERIFY(file.open(QIODevice::ReadOnly));
        QImageReader reader(sequential ? static_cast<QIODevice *>(&pipe) : &file, "ma");
        QVERIFY(reader.supportsOption(QImageIOHandler::Size));
        QCOMPARE(reader.size(), expected);
        // Asking again must give the same answer, although a sequential device cannot be scanned a
        // second time.
        QCOMPARE(reader.size(), expected);
        // Checked for the file alone, as a pipe has no position to return to.
        if (!sequential)
            QCOMPARE(file.pos(), qint64(0));
        QCOMPARE(reader.read(), m_fixture.picture);
        // The comparison covers every byte, so a piece lost or doubled during the look ahead for
        // the size is found.
        QVERIFY2(readFile(m_seen) == scene, sequential ? "sequential device" : "file");
    }
}

// The size the plug-in announces is the size of the picture the preview
// renderer then makes of the same scene.
void tst_Sizes::previewRendersThatSize()
{
    // The expected size is compared twice, with the announcement and with the finished picture, so
    // a disagreement shows which of the two is off.
    QFETCH(QByteArray, scene);
    QFETCH(QString, args);
    QFETCH(QSize, expected);

    m_fixture.plugins->configure(qEnvironmentVariable("QMAYA_BIN_DIR") + QLatin1String("/mayapreview"), args);
    QImageReader reader(m_fixture.sceneFile(QStringLiteral("scene.ma"), scene), "ma");
    QCOMPARE(reader.size(), expected);
    const QImage picture = reader.read();
    QVERIFY2(!picture.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(picture.size(), expected);
}

// Sparse files cost no disk: their resolution lies after a run of zeros,
// which the scan steps through only as far as its bound. At the bound the
// scene answers its own size, past it the defaults.
void tst_Sizes::sparseScenes_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<qint64>("zeros");
    QTest::addColumn<QByteArray>("tail");
    QTest::addColumn<QSize>("expected");

    const QByteArray asciiHead = maScene(QByteArray());
    // Its last byte settles the answer.
    const QByteArray asciiTail = ";\nselect -ne :defaultResolution;\n\tsetAttr \".w\" 640;\n\tsetAttr \".h\" 480;";
    // The bound is taken from the scanner's own constant, so these rows move with it if it is
    // changed.
    const qint64 bound = qint64(SceneInfo::MaxScanWork);
    // With the lengths of head and tail taken off, the zeros bring the scene to exactly one byte
    // below, at or above the bound.
    const qint64 asciiFixed = asciiHead.size() + asciiTail.size();
    QTest::newRow("ascii, ends one byte inside the bound")
        << asciiHead << bound - asciiFixed - 1 << asciiTail << QSize(640, 480);
    QTest::newRow("ascii, ends at the bound") << asciiHead << bound - asciiFixed << asciiTail << QSize(640, 480);
    // The width and height themselves still lie inside the bound here. Since the scan could not
    // finish, they are dropped and both defaults are reported.
    QTest::newRow("ascii, ends one byte past the bound")
        << asciiHead << bound - asciiFixed + 1 << asciiTail << QSize(960, 540);
    QTest::newRow("ascii, 20 GiB") << asciiHead << (qint64(20) << 30) << asciiTail << QSize(960, 540);

    // Empty chunks: each costs its header and ChunkWork.
    for (const bool wide : {false, true}) {
        const QByteArray flavour = wide ? "FOR8" : "FOR4";
        // A header made of zeros describes a chunk of size 0, so a run of zeros reads as one empty
        // chunk after the other, 16 or 8 bytes each.
        const qint64 header = wide ? 16 : 8;
        const qint64 perChunk = header + qint64(SceneInfo::ChunkWork);
        // Nine tenths of the chunks that the bound pays for, against eleven tenths in the next
        // line. The division comes before the multiplication by the header, so the zeros are a
        // whole number of chunks and the resolution after them starts where a chunk is expected.
        const qint64 within = (bound / perChunk) * 9 / 10 * header;
        const qint64 past = (bound / perChunk) * 11 / 10 * header;
        const QByteArray resolution = group("FOR", "SLCT", leaf("SLCT", ":defaultResolution", wide)
                                            + dble("w", 720, wide) + dble("h", 576, wide), wide);
        for (const qint64 zeros : {within, past, wide ? qint64(20) << 30 : (qint64(4) << 30) - 4096}) {
            if (!wide && zeros + 64 > qint64(UINT32_MAX))
                continue; // a FOR4 form holds no more
            // The form has to announce the zeros and the resolution too, with 4 bytes for its
            // type, or the scan would end at the form's end before reaching them.
            QByteArray head = chunkHeader(wide ? "FOR8" : "FOR4", quint64(4 + zeros + resolution.size()), wide) + "Maya";
            QTest::newRow(flavour + ", " + QByteArray::number(zeros) + " bytes of empty chunks")
                << head << zeros << resolution << (zeros == within ? QSize(720, 576) : QSize(960, 540));
        }
    }
}

// Writes the head, stretches the file and writes the tail behind the gap. The inner block closes
// the file, so everything is on disk before the reader opens it.
void tst_Sizes::sparseScenes()
{
    QFETCH(QByteArray, head);
    QFETCH(qint64, zeros);
    QFETCH(QByteArray, tail);
    QFETCH(QSize, expected);

    const QString path = m_fixture.workPath(QStringLiteral("sparse.ma"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(head), qint64(head.size()));
        // Growing the file leaves a hole that reads as zeros, which is how a scene of 20 GiB can
        // be tested at all.
        QVERIFY(file.resize(head.size() + zeros));
        QVERIFY(file.seek(head.size() + zeros));
        QCOMPARE(file.write(tail), qint64(tail.size()));
    }
    // The checks below return from the function when they fail, so the removal is tied to leaving
    // the scope.
    const auto removeScene = qScopeGuard([&] { QFile::remove(path); });
    QImageReader reader(path, "ma");
    QCOMPARE(reader.size(), expected);
}

// Scenes written by Maya, with and without a resolution of their own.
void tst_Sizes::sharedScenes_data()
{
    QTest::addColumn<QString>("scene");
    QTest::addColumn<QSize>("expected");
    QTest::newRow("FOR8, 1920 x 1080") << QStringLiteral("scenes/binary/n20_TextureTest.mb") << QSize(1920, 1080);
    QTest::newRow("FOR8, w and h without values") << QStringLiteral("scenes/binary/n20_AnimationTest.mb") << QSize(960, 540);
    QTest::newRow("FOR8, default resolution") << QStringLiteral("scenes/binary-2020.mb") << QSize(960, 540);
    QTest::newRow("FOR4, 300 x 300") << QStringLiteral("scenes/binary/cts_one_influence.mb") << QSize(300, 300);
    QTest::newRow("FOR4, no defaultResolution form") << QStringLiteral("scenes/binary/cts_one_polylist.mb") << QSize(960, 540);
    QTest::newRow("ascii, default resolution") << QStringLiteral("scenes/torus.ma") << QSize(960, 540);
    QTest::newRow("ascii, long names") << QStringLiteral("scenes/long-names.ma") << QSize(960, 540);
}

void tst_Sizes::sharedScenes()
{
    QFETCH(QString, scene);
    QFETCH(QSize, expected);
    const QString path = sharedPath(scene);
    if (path.isEmpty() || !QFile::exists(path))
        QSKIP("the shared scenes are not beside this checkout");
    // The format is named from the suffix, so the size is tested independently of recognition.
    QImageReader reader(path, scene.endsWith(QLatin1String(".mb")) ? "mb" : "ma");
    QCOMPARE(reader.size(), expected);
    // init() has configured the copying renderer, so a successful read gives the fixture's picture
    // whatever the scene shows.
    QCOMPARE(reader.read(), m_fixture.picture);
}

// The column rendered is the size the plug-in should ask the renderer for. It keeps the aspect of
// the scene and covers the wanted size, which the picture is then scaled to.
void tst_Sizes::scaledSize_data()
{
    QTest::addColumn<QString>("args");
    QTest::addColumn<QSize>("wanted");
    QTest::addColumn<QSize>("rendered");

    // The scene asks for 192 x 108 (16:9).
    QTest::newRow("same aspect") << QString() << QSize(64, 36) << QSize(64, 36);
    // At 16:9 a width of 64 calls for a height of 36. One pixel less counts as rounding, so the
    // wanted size is asked for as it is and no scaling follows.
    QTest::newRow("aspect within a pixel") << QString() << QSize(64, 35) << QSize(64, 35);
    // A height of 64 needs a width of 64 * 16 / 9 = 113.8, rounded up to 114 so that the picture
    // is not smaller than wanted.
    QTest::newRow("square: covered by height") << QString() << QSize(64, 64) << QSize(114, 64);
    // A width of 100 needs a height of 56.25, rounded up to 57, which covers the wanted 20.
    QTest::newRow("wide: covered by width") << QString() << QSize(100, 20) << QSize(100, 57);
    QTest::newRow("after the configured arguments") << QStringLiteral("-r sw") << QSize(32, 18) << QSize(32, 18);
    QTest::newRow("larger than the scene") << QString() << QSize(384, 216) << QSize(384, 216);
}

void tst_Sizes::scaledSize()
{
    QFETCH(QString, args);
    QFETCH(QSize, wanted);
    QFETCH(QSize, rendered);

    // Just the picture of the expected size is prepared, so a request for another size ends in a
    // failed read.
    writePicture(rendered);
    m_fixture.plugins->configure(loggingRenderer(true), args);
    const QString scene = m_fixture.sceneFile(QStringLiteral("hd.ma"),
        maScene("select -ne :defaultResolution;\n\tsetAttr \".w\" 192;\n\tsetAttr \".h\" 108;\n"));

    QImageReader reader(scene);
    QVERIFY(reader.supportsOption(QImageIOHandler::ScaledSize));
    reader.setScaledSize(wanted);
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));

    const QByteArray logged = readFile(m_argsLog);
    // The configured arguments come first and the requested size after them. Just the beginning is
    // compared, since more of the command line follows.
    const QByteArray expectedArgs = (args.isEmpty() ? QByteArray() : args.toLatin1() + ' ')
        + QStringLiteral("-x %1 -y %2 -fnc 3").arg(rendered.width()).arg(rendered.height()).toLatin1();
    QVERIFY2(logged.startsWith(expectedArgs), logged.constData());
    QCOMPARE(image.size(), wanted);
    const QImage full = distinctPicture(rendered.width(), rendered.height(), rendered.width() % 7);
    // Equal sizes must come through untouched; otherwise the expected picture is scaled the way
    // the plug-in should do it, stretched to the exact size with smooth filtering.
    const QImage expected = rendered == wanted ? full : full.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QCOMPARE(image, expected);
}

void tst_Sizes::scaledSizeWithIgnoringRenderer_data()
{
    QTest::addColumn<QSize>("wanted");
    QTest::newRow("same aspect") << QSize(64, 36);
    QTest::newRow("square") << QSize(50, 50);
    QTest::newRow("one pixel") << QSize(1, 1);
    QTest::newRow("other aspect") << QSize(150, 100);
}

// A renderer that ignores -x and -y still gives exactly the wanted size, and
// what Qt's own scaling makes of the full picture.
void tst_Sizes::scaledSizeWithIgnoringRenderer()
{
    QFETCH(QSize, wanted);
    const QImage full = distinctPicture(192, 108, 3);
    // Written under the scene's own size, the one name that the ignoring renderer copies from.
    QVERIFY(writeFile(picturePath(m_fixture.workDir(), full.size()), tga32(full)));
    m_fixture.plugins->configure(loggingRenderer(false));
    const QString scene = m_fixture.sceneFile(QStringLiteral("hd.ma"),
        maScene("select -ne :defaultResolution;\n\tsetAttr \".w\" 192;\n\tsetAttr \".h\" 108;\n"));

    QImageReader reader(scene);
    reader.setScaledSize(wanted);
    const QImage image = reader.read();
    QCOMPARE(image.size(), wanted);

    QCOMPARE(image, full.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));

    // What QImageReader makes of the full picture itself, through Qt's own
    // TGA handler, which leaves scaling to it (it wants the TGA 2.0 footer).
    const QString qtTga = m_fixture.workPath(QStringLiteral("full-for-qt.tga"));
    QVERIFY(writeFile(qtTga, tga32(full) + QByteArray(8, '\0') + QByteArray("TRUEVISION-XFILE.\0", 18)));
    QImageReader qtReader(qtTga, "tga");
    // The skip comes after the comparison with QImage::scaled(), so the main check has run even
    // where this plug-in is missing.
    if (!qtReader.canRead())
        QSKIP("Qt's TGA plug-in is not installed");
    // If this handler scaled by itself, the comparison below would no longer show what
    // QImageReader does.
    QVERIFY(!qtReader.supportsOption(QImageIOHandler::ScaledSize));
    qtReader.setScaledSize(wanted);
    QCOMPARE(image, qtReader.read());
}

// With -s 64 a scene of 1920 x 1080 has to be rendered at 64 x 36 straight away. The argument log
// proves that scene2png did not render the full picture and shrink it afterwards.
void tst_Sizes::scene2pngAsksForThumbnail()
{
    writePicture(QSize(64, 36));
    m_fixture.plugins->configure(loggingRenderer(true));
    const QString scene = m_fixture.sceneFile(QStringLiteral("hd.ma"),
        maScene("select -ne :defaultResolution;\n\tsetAttr \".w\" 1920;\n\tsetAttr \".h\" 1080;\n"));
    const QString out = m_fixture.workPath(QStringLiteral("thumb.png"));
    const Run run = runScene2png({QStringLiteral("-s"), QStringLiteral("64"), scene, out});
    QVERIFY2(run.status == 0, run.err.constData());
    QVERIFY2(readFile(m_argsLog).startsWith("-x 64 -y 36 -fnc 3"), readFile(m_argsLog).constData());
    QImage image;
    QVERIFY(image.load(out, "PNG"));
    QCOMPARE(image.size(), QSize(64, 36));
    QCOMPARE(image.convertToFormat(QImage::Format_ARGB32), distinctPicture(64, 36, 64 % 7));
}

// The texts are fragments looked for inside the message, because what surrounds them contains
// paths that change from run to run.
void tst_Sizes::reasons_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("reason");

    QTest::newRow("no renderer configured") << Fault::NoRenderer << QStringLiteral("no renderer is configured in ");
    QTest::newRow("renderer not found") << Fault::MissingRenderer << QStringLiteral("the configured renderer ");
    QTest::newRow("renderer cannot start") << Fault::NotExecutable << QStringLiteral("could not start: ");
    QTest::newRow("exit status, last line of standard error")
        << Fault::ExitStatus << QStringLiteral("the renderer ended with status 3 and left no picture: Error: line 12: camera \"persp\" not found");
    QTest::newRow("signal") << Fault::Signal << QStringLiteral("the renderer ended by signal 9 and left no picture");
    QTest::newRow("no picture, status 0") << Fault::NoPicture << QStringLiteral("the renderer left no picture: last words");
    QTest::newRow("run-length TGA") << Fault::RunLength << QStringLiteral("image type 10; only uncompressed true colour (2) is read");
    QTest::newRow("16 bits per pixel") << Fault::SixteenBits << QStringLiteral("16 bits per pixel; only 24 and 32 are read");
    QTest::newRow("short pixel data") << Fault::ShortPixels << QStringLiteral("fewer pixels than its 5 x 3 header announces");
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    QTest::newRow("allocation limit") << Fault::AllocationLimit << QStringLiteral("the picture of 1024 x 1024 pixels exceeds the allocation limit");
#endif
    QTest::newRow("copy fails") << Fault::CopyFails << QStringLiteral("cannot copy the scene: File too large");
}

// Sets up one fault and meets it twice: in this process, where the reason arrives as a warning,
// and through scene2png, where it has to appear on standard error.
void tst_Sizes::reasons()
{
    QFETCH(Fault, fault);
    QFETCH(QString, reason);

    const QByteArray copyTo = "cp \"%1\" \"${rd}znTgaImage.1.tga\"\n";
    // Makes a renderer that succeeds but delivers the given bytes, for faults that lie in the
    // picture and not in the run.
    auto pictureRenderer = [&](const QByteArray &tga) {
        const QString picture = m_fixture.workPath(QStringLiteral("odd.tga"));
        writeFile(picture, tga);
        return m_fixture.script(QStringLiteral("odd"), parseArgs + QByteArray(copyTo).replace("%1", QFile::encodeName(picture)));
    };
    QByteArray tga = tga32(m_fixture.picture);
    QByteArray scene = TestSupport::asciiScene;
    QByteArray limits;
    QByteArray env;
    switch (fault) {
    case Fault::NoRenderer:
        m_fixture.plugins->configure(QString());
        break;
    case Fault::MissingRenderer:
        m_fixture.plugins->configure(m_fixture.workPath(QStringLiteral("no-such-renderer")));
        break;
    case Fault::NotExecutable: {
        const QString path = m_fixture.workPath(QStringLiteral("not-executable"));
        QVERIFY(writeFile(path, "#!/bin/sh\nexit 0\n"));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        m_fixture.plugins->configure(path);
        break;
    }
    case Fault::ExitStatus:
        // The warning comes before the error, so the expected reason shows that the last line is
        // the one reported.
        m_fixture.plugins->configure(m_fixture.script(QStringLiteral("failing"),
            "echo 'Warning: something' >&2\necho 'Error: line 12: camera \"persp\" not found' >&2\nexit 3"));
        break;
    case Fault::Signal:
        // The script kills itself with SIGKILL, so the renderer ends by a signal and has no exit
        // status.
        m_fixture.plugins->configure(m_fixture.script(QStringLiteral("killed"), "kill -KILL $$"));
        break;
    case Fault::NoPicture:
        // The output ends with an empty line. The reason has to be "last words", the last line
        // that has text in it.
        m_fixture.plugins->configure(m_fixture.script(QStringLiteral("silent"), "echo first >&2\necho 'last words' >&2\necho >&2\nexit 0"));
        break;
    case Fault::RunLength:
        // Byte 2 of a TGA header is the image type, and 10 stands for run-length encoded true
        // colour.
        tga[2] = 10;
        m_fixture.plugins->configure(pictureRenderer(tga));
        break;
    case Fault::SixteenBits:
        // Byte 16 of the header is the number of bits per pixel. The pixel data is left alone, as
        // the header should be enough to refuse the file.
        tga[16] = 16;
        m_fixture.plugins->configure(pictureRenderer(tga));
        break;
    case Fault::ShortPixels:
        // Cuts into the pixel data while the header still announces 5 x 3.
        tga.chop(7);
        m_fixture.plugins->configure(pictureRenderer(tga));
        break;
    case Fault::AllocationLimit:
        // At 4 bytes per pixel this picture takes 4 MiB, against a limit of 1 MiB. The limit
        // reaches scene2png through the environment and this process through setAllocationLimit().
        m_fixture.plugins->configure(pictureRenderer(tga32(QImage(1024, 1024, QImage::Format_ARGB32))));
        env = "QT_IMAGEIO_MAXALLOC=1";
        break;
    case Fault::CopyFails:
        // The padding makes the scene longer than the file size limits used here and in the shell
        // prefix, so copying it breaks off part of the way.
        scene += QByteArray(256 * 1024, '\n');
        // An ignored signal stays ignored across exec. Without the trap, SIGXFSZ would kill the
        // converter at the limit; with it, the write fails with an error that can be reported.
        limits = "trap '' XFSZ; ulimit -f 64;";
        break;
    }
    const QString path = m_fixture.sceneFile(QStringLiteral("failing.ma"), scene);

    {
        MessageCatcher catcher;
        QImageReader reader(path);
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        const int limit = QImageReader::allocationLimit();
        if (fault == Fault::AllocationLimit)
            QImageReader::setAllocationLimit(1);
#endif
        rlimit saved;
        getrlimit(RLIMIT_FSIZE, &saved);
        void (*savedHandler)(int) = SIG_DFL;
        if (fault == Fault::CopyFails) {
            // The same in this process: the signal is ignored first, then the limit is lowered,
            // since a write past it would otherwise end the test program.
            savedHandler = signal(SIGXFSZ, SIG_IGN);
            rlimit small = saved;
            small.rlim_cur = 64 * 1024;
            setrlimit(RLIMIT_FSIZE, &small);
        }
        const QImage image = reader.read();
        if (fault == Fault::CopyFails) {
            // Undone before the first check, because a failing check returns at once and would
            // leave the later tests under the limit. The limit goes back before the signal handler
            // does.
            setrlimit(RLIMIT_FSIZE, &saved);
            signal(SIGXFSZ, savedHandler);
        }
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        QImageReader::setAllocationLimit(limit);
#endif
        QVERIFY(image.isNull());
        QVERIFY2(catcher.messages.size() == 1, qPrintable(reader.errorString()));
        QVERIFY2(catcher.messages.size() == 1, qPrintable(catcher.messages.join(QLatin1Char('\n'))));
        QVERIFY2(catcher.messages.first().contains(reason), qPrintable(catcher.messages.first()));
    }

    const Run run = runScene2png({path, m_fixture.workPath(QStringLiteral("out.png"))}, limits, env);
    // A failed conversion has to end with status 1; the -1 of runScene2png() would mean a crash or
    // a timeout.
    QCOMPARE(run.status, 1);
    const QByteArray line = "scene2png: " + QFile::encodeName(path) + ": ";
    QVERIFY2(run.err.contains(line) && run.err.contains(reason.toUtf8()), run.err.constData());
    // This is QImageReader's general message. Seeing it would mean that the user is told less than
    // the plug-in knows.
    QVERIFY(!run.err.contains("Unable to read image data"));
}

// A renderer that writes a gigabyte to standard error: the read ends, the
// last line is the reason, and neither memory nor the disk filled up.
void tst_Sizes::chattyRendererBounded()
{
    // head stops in the middle of a line, so the first echo ends that line and the second one
    // stands on a line of its own.
    m_fixture.plugins->configure(m_fixture.script(QStringLiteral("chatty"),
        "{ yes 'a line of chatter from the renderer' | head -c 1073741824; echo; echo 'the very last line'; } >&2\nexit 4"));
    const QString path = m_fixture.sceneFile(QStringLiteral("chatty.ma"), TestSupport::asciiScene);
    // Under AddressSanitizer freed memory is held back for a while; a small
    // quarantine keeps that out of the figure.
    QByteArray env;
    // The option is appended to those already set, so the others are kept. With the variable
    // unset, nothing is passed on.
    if (qEnvironmentVariableIsSet("ASAN_OPTIONS"))
        env = "ASAN_OPTIONS=" + qgetenv("ASAN_OPTIONS") + ":quarantine_size_mb=16";
    const Run run = runScene2png({path, m_fixture.workPath(QStringLiteral("out.png"))}, QByteArray(), env);
    QCOMPARE(run.status, 1);
    QVERIFY2(run.err.contains("ended with status 4 and left no picture: the very last line"), run.err.constData());
#ifndef SIZES_UNDER_ASAN
    // ru_maxrss is in KiB: the largest of the converter, the shell and the
    // writers, far below what keeping the output would take. Under
    // AddressSanitizer the figure is the largest child of the whole run,
    // shadow memory and quarantine included, and says nothing of this one.
    rusage usage;
    QCOMPARE(getrusage(RUSAGE_CHILDREN, &usage), 0);
    // 256 * 1024 KiB is 256 MiB, a quarter of what the renderer writes, so a process that kept the
    // whole output in memory would be over it.
    QVERIFY2(usage.ru_maxrss < 256 * 1024, qPrintable(QString::number(usage.ru_maxrss)));
#endif
    QCOMPARE(entries(m_fixture.tmp), QStringList());
}

QTEST_GUILESS_MAIN(tst_Sizes)
#include "tst_sizes.moc"
