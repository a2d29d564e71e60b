// The built mayapreview program: its exit statuses, messages and pictures.

#include "render/mayascenerenderer.h"
#include "mayapreview/previewrenderer.h"
#include "common/testsupport.h"
#include "tga/tgareader.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace MayaPreview;

namespace
{

// Tests depend on details of this text: 160 x 90 is the size they expect when no option changes
// it, and failures_data() cuts characters off its last statement. warnings() appends further nodes
// to it.
const QByteArray Scene = "//Maya ASCII 2018 scene\nrequires maya \"2018\";\ncurrentUnit -l centimeter -a degree;\n"
                         "createNode transform -n \"cam\";\n\tsetAttr \".t\" -type \"double3\" 0 0 20 ;\n"
                         "createNode camera -n \"camShape\" -p \"cam\";\n\tsetAttr \".fl\" 35;\n"
                         "createNode transform -n \"c\";\n\tsetAttr \".r\" -type \"double3\" 20 30 0 ;\n"
                         "\tsetAttr \".s\" -type \"double3\" 4 4 4 ;\n"
                         "createNode mesh -n \"cShape\" -p \"c\";\ncreateNode polyCube -n \"pc\";\n"
                         "createNode lambert -n \"m\";\n\tsetAttr \".c\" -type \"float3\" 0.9 0.3 0.1 ;\n"
                         "createNode shadingEngine -n \"sg\";\nconnectAttr \"m.oc\" \"sg.ss\";\n"
                         "connectAttr \"cShape.iog\" \"sg.dsm\" -na;\nconnectAttr \"pc.out\" \"cShape.i\";\n"
                         "select -ne :defaultResolution;\n\tsetAttr \".w\" 160;\n\tsetAttr \".h\" 90;\n";

// exitCode stays -1 when the program did not start or was ended by a signal, so comparing it with
// a real status catches these cases too.
struct Run {
    int exitCode = -1;
    QString standardError;
    QString standardOutput;
};

// Needs QMAYA_BIN_DIR in the environment; initTestCase() checks that the resulting path can be
// executed.
QString program()
{
    return qEnvironmentVariable("QMAYA_BIN_DIR") + QLatin1String("/mayapreview");
}

// Runs the program to its end and collects both output streams. By default the child gets a copy
// of this process's environment; threads() passes a changed one.
Run run(const QStringList &arguments,
        const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program(), arguments);
    Run r;
    // The -1 switches off the 30 second default of waitForFinished(), so a slow drawing is not
    // mistaken for a failed one.
    if (!process.waitForStarted() || !process.waitForFinished(-1))
        return r;
    r.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    r.standardError = QString::fromLocal8Bit(process.readAllStandardError());
    r.standardOutput = QString::fromLocal8Bit(process.readAllStandardOutput());
    return r;
}

// Copies the renderer's pixels into a QImage, so that they can be compared with decoded files by
// ==. The result owns its pixels and does not depend on the Image afterwards.
QImage toQImage(const Image &image)
{
    QImage out(image.width, image.height, QImage::Format_ARGB32);
    // Goes line by line, since scanLine() gives the start of each line whatever the stride of the
    // QImage. The offset counts pixels, the length bytes, four to a pixel. Both are computed in
    // size_t to keep large pictures from overflowing an int.
    for (int y = 0; y < image.height; ++y)
        memcpy(out.scanLine(y), image.pixels.data() + size_t(y) * size_t(image.width), size_t(image.width) * 4);
    return out;
}

// Draws the scene inside the test, with no program or TGA file in between. This is the reference
// for the program's pictures. Width and height 0 leave the size to the scene; a failed drawing
// gives a null QImage.
QImage drawnInMemory(const QByteArray &scene, int width = 0, int height = 0)
{
    RenderSettings settings;
    settings.width = width;
    settings.height = height;
    Image image;
    std::string error;
    if (!renderScene(scene.constData(), size_t(scene.size()), settings, &image, nullptr, &error))
        return QImage();
    return toQImage(image);
}

// Counts the pixels that are at least partly opaque: the comparison adds 1 or 0. A fully
// transparent picture gives 0, which is how tests tell an empty picture from a drawn one.
int coveredPixels(const QImage &image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            n += qAlpha(image.pixel(x, y)) > 0;
    }
    return n;
}

} // namespace

// QtTest calls init() before each test function and again before each data row, so a test finds
// m_dir empty and can use fixed file names such as pic.1.tga without meeting those of another row.
class tst_PreviewProgram : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void pluginCommandLine_data();
    void pluginCommandLine();
    void pictureDecodes();
    void pictureSize_data();
    void pictureSize();
    void failures_data();
    void failures();
    void notAScene_data();
    void notAScene();
    void warnings_data();
    void warnings();
    void nothingToDraw();
    void help();
    void threads_data();
    void threads();
    void replacesAnOldPicture();
    void sharedScenes_data();
    void sharedScenes();
    void sharedBinaryScene();

private:
    QString writeScene(const QString &name, const QByteArray &content);

    std::unique_ptr<QTemporaryDir> m_dir;
};

// A failure here keeps QtTest from running the other tests, so a program that is not built gives
// one message and not one per row.
void tst_PreviewProgram::initTestCase()
{
    QVERIFY2(QFileInfo(program()).isExecutable(), qPrintable(program() + QLatin1String(" is not built")));
}

void tst_PreviewProgram::init()
{
    // The assignment destroys the previous QTemporaryDir, which removes its files. Tests that
    // compare the complete directory listing rely on this.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// Returns the full path of the new file, or a null string when it could not be written.
QString tst_PreviewProgram::writeScene(const QString &name, const QByteArray &content)
{
    const QString path = m_dir->path() + QLatin1Char('/') + name;
    return TestSupport::writeFile(path, content) ? path : QString();
}

void tst_PreviewProgram::pluginCommandLine_data()
{
    QTest::addColumn<QString>("subdirectory");
    QTest::addColumn<QStringList>("extra");

    QTest::newRow("plain") << "render" << QStringList{};
    // Percent signs in a path go wrong if it becomes part of a string that QString::arg() fills in
    // later: %2 would be taken for a place marker.
    QTest::newRow("spaces and percent signs") << "render dir %2 x" << QStringList{};
    QTest::newRow("with Maya's software renderer named") << "render" << QStringList{"-r", "sw"};
    QTest::newRow("with a size") << "render" << QStringList{"-x", "40", "-y", "30"};
}

// Both the arguments and the picture's path come from MayaSceneRenderer, so this test fails when
// the plug-in and the program stop agreeing on options or file names. The extra options go in
// front of the plug-in's own.
void tst_PreviewProgram::pluginCommandLine()
{
    QFETCH(QString, subdirectory);
    QFETCH(QStringList, extra);
    // The scene copy has no extension and lives in the render directory.
    const QString renderDir = m_dir->path() + QLatin1Char('/') + subdirectory + QLatin1Char('/');
    QVERIFY(QDir().mkpath(renderDir));
    const QString scene = renderDir + QLatin1String("qt_temp.AbCdEf");
    QVERIFY(TestSupport::writeFile(scene, Scene));
    const Run r = run(extra + MayaSceneRenderer::rendererArguments(QStringList(), renderDir, scene));
    QVERIFY2(r.exitCode == 0, qPrintable(r.standardError));
    // Warnings count as well: each of these command lines, "-r sw" included, has to be accepted
    // without a word.
    QVERIFY2(r.standardError.isEmpty(), qPrintable(r.standardError));
    const QString picturePath = MayaSceneRenderer::picturePath(renderDir);
    // The listing has to match exactly, so the program may leave nothing but the picture beside
    // the scene.
    QStringList expected{QStringLiteral("qt_temp.AbCdEf"), QFileInfo(picturePath).fileName()};
    QCOMPARE(TestSupport::entries(renderDir), expected);
    QImageReader reader(picturePath, "tga");
    const QImage picture = reader.read();
    QVERIFY2(!picture.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(picture.size(), extra.contains(QLatin1String("-x")) ? QSize(40, 30) : QSize(160, 90));
    QVERIFY(coveredPixels(picture) > 0);
}

// Compares one picture file, decoded by two readers, with the drawing made in memory. Colours,
// alpha and line order all have to survive the way through the TGA file.
void tst_PreviewProgram::pictureDecodes()
{
    const QString scene = writeScene(QStringLiteral("scene.ma"), Scene);
    const Run r = run({QStringLiteral("-rd"), m_dir->path(), QStringLiteral("-im"), QStringLiteral("pic"), scene});
    QVERIFY2(r.exitCode == 0, qPrintable(r.standardError));
    const QString path = m_dir->path() + QLatin1String("/pic.1.tga");
    const QImage drawn = drawnInMemory(Scene);
    QVERIFY(!drawn.isNull());
    QVERIFY(coveredPixels(drawn) > 0);

    // Qt's own TGA plug-in, an independent decoder.
    QImageReader reader(path, "tga");
    // Both sides are brought to ARGB32, because == also compares the format. Converting a null
    // image gives a null image, so the check on the next line still sees a failed read.
    const QImage qtDecoded = reader.read().convertToFormat(QImage::Format_ARGB32);
    QVERIFY2(!qtDecoded.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(qtDecoded, drawn);

    // The plug-in's own reader, which deletes the file when done.
    {
        // The block ends the reader's life before the check that the file is gone. Qt's decoder
        // has to come first, while the file is still there.
        TgaReader tga(path);
        const QImage ours = tga.read().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(ours, drawn);
    }
    QVERIFY(!QFileInfo::exists(path));
}

// An option changes just its own side: -x 64 gives 64 x 90, with the height still taken from the
// scene. When an option is repeated, the last value counts.
void tst_PreviewProgram::pictureSize_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QSize>("size");

    QTest::newRow("scene's resolution") << QStringList{} << QSize(160, 90);
    QTest::newRow("-x") << QStringList{"-x", "64"} << QSize(64, 90);
    QTest::newRow("-y") << QStringList{"-y", "48"} << QSize(160, 48);
    QTest::newRow("-x and -y") << QStringList{"-x", "33", "-y", "17"} << QSize(33, 17);
    QTest::newRow("-x and -y given twice") << QStringList{"-x", "500", "-y", "500", "-x", "20", "-y", "10"}
                                           << QSize(20, 10);
}

void tst_PreviewProgram::pictureSize()
{
    QFETCH(QStringList, options);
    QFETCH(QSize, size);
    const QString scene = writeScene(QStringLiteral("scene.ma"), Scene);
    const Run r = run(options + QStringList{"-rd", m_dir->path(), "-im", "pic", scene});
    QVERIFY2(r.exitCode == 0, qPrintable(r.standardError));
    const QByteArray tga = TestSupport::readFile(m_dir->path() + QLatin1String("/pic.1.tga"));
    // A header of 18 bytes and a footer of 26 are the least such a file can hold. Checking this
    // first keeps the indexing below within the data.
    QVERIFY(tga.size() >= 18 + 26);
    // Uncompressed true colour, 32 bits, 8 alpha bits from the bottom left.
    QCOMPARE(int(tga[2]), 2);
    // Width and height are stored low byte first. The shift binds tighter than the |, so no
    // further brackets are needed, and uchar keeps a byte such as A0, for 160, from turning
    // negative.
    QCOMPARE(int(uchar(tga[12])) | int(uchar(tga[13])) << 8, size.width());
    QCOMPARE(int(uchar(tga[14])) | int(uchar(tga[15])) << 8, size.height());
    QCOMPARE(int(tga[16]), 32);
    // The low four bits give the number of alpha bits, 8. Bits 4 and 5 name the corner where the
    // picture starts and are 0 for the bottom left.
    QCOMPARE(int(tga[17]), 0x08);
    // Header, four bytes per pixel and footer: 33 x 17 gives 18 + 2244 + 26 = 2288 bytes. An exact
    // size leaves no room for stray bytes.
    QCOMPARE(tga.size(), 18 + size.width() * size.height() * 4 + 26);
    // The length 18 is given so that the closing zero byte is compared too.
    QCOMPARE(tga.right(18), QByteArray("TRUEVISION-XFILE.\0", 18));
}

// "SCENE" and "NOWHERE" are placeholders, which failures() replaces by real paths. In these rows
// status 2 goes with a command line that is refused, status 1 with a scene, camera or output
// directory that fails.
void tst_PreviewProgram::failures_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no scene file at all
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    QTest::newRow("no scene file") << QByteArray() << QStringList{} << 2 << "no scene file";
    // With empty content no file is written, but its path is still passed to the program.
    QTest::newRow("missing scene") << QByteArray() << QStringList{"SCENE"} << 1 << "cannot read the scene";
    // The outer chunk announces 32 bytes (0x20) and only six follow. The length 22 is spelled out
    // because the content holds zero bytes, at which a plain C string would end.
    QTest::newRow("Maya binary cut off") << QByteArray("FOR8\0\0\0\0\0\0\0\0\0\0\0\x20Maya\0\0", 22)
                                         << QStringList{"SCENE"} << 1 << "cannot read the scene: chunk \"FOR8\"";
    QTest::newRow("not a scene") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) << QStringList{"SCENE"} << 1
                                 << "not a Maya scene: neither Maya ASCII nor Maya binary";
    // Without its last three characters the text ends in "9", in the middle of the number 90 and
    // with no semicolon.
    QTest::newRow("truncated scene") << Scene.left(Scene.size() - 3) << QStringList{"SCENE"} << 1
                                     << "statement not terminated";
    QTest::newRow("unknown camera") << Scene << QStringList{"-cam", "nosuch", "SCENE"} << 1
                                    << "camera \"nosuch\" not found";
    QTest::newRow("other format") << Scene << QStringList{"-of", "png", "SCENE"} << 2 << "\"png\" is not supported";
    QTest::newRow("frame 2") << Scene << QStringList{"-s", "2", "SCENE"} << 2 << "only frame 1";
    QTest::newRow("bad width") << Scene << QStringList{"-x", "-5", "SCENE"} << 2 << "invalid picture width";
    // These cover zero, negative numbers, words, trailing text, a fraction, empty text, one more
    // than the maximum of 1024, and a number that does not fit in 32 bits.
    for (const char *threads : {"0", "-1", "-8", "two", "2x", "1.5", "", "1025", "99999999999"})
        QTest::addRow("--threads \"%s\"", threads)
            << Scene << QStringList{"--threads", threads, "SCENE"} << 2
            << QStringLiteral("invalid thread count \"%1\" (a whole number from 1 to 1024)").arg(threads);
    // The option has to come last here. In front of SCENE it would take the scene's path as its
    // value.
    QTest::newRow("--threads without a value") << Scene << QStringList{"SCENE", "--threads"} << 2
                                               << "option --threads needs a value";
    QTest::newRow("output directory missing") << Scene << QStringList{"-rd", "NOWHERE", "SCENE"} << 1
                                              << "cannot create a file in the output directory";
}

void tst_PreviewProgram::failures()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    const QString outDir = m_dir->path() + QLatin1String("/out");
    QVERIFY(QDir().mkpath(outDir));
    // The name has no extension, so the program has to tell the kind of file from its content.
    const QString scene = m_dir->path() + QLatin1String("/scene");
    if (!content.isEmpty())
        QVERIFY(TestSupport::writeFile(scene, content));
    QStringList arguments{"-rd", outDir, "-im", "pic"};
    for (const QString &o : options) {
        if (o == QLatin1String("SCENE"))
            arguments << scene;
        else if (o == QLatin1String("NOWHERE"))
            arguments << m_dir->path() + QLatin1String("/missing/dir");
        else
            arguments << o;
    }
    // A row with an -rd of its own drops the default pair from the front, so the program sees the
    // option once.
    if (options.contains(QLatin1String("-rd")))
        arguments.erase(arguments.begin(), arguments.begin() + 2);
    const Run r = run(arguments);
    QCOMPARE(r.exitCode, exitCode);
    // One line naming the program, the file when there is one, and why.
    QVERIFY2(r.standardError.endsWith(QLatin1Char('\n')) && r.standardError.count(QLatin1Char('\n')) == 1,
             qPrintable(r.standardError));
    QVERIFY2(r.standardError.startsWith(QLatin1String("mayapreview: ")), qPrintable(r.standardError));
    QVERIFY2(r.standardError.contains(message), qPrintable(r.standardError));
    // With status 1 the message has to name the scene file, even in the row where the output
    // directory is what is missing.
    if (options.contains(QLatin1String("SCENE")) && exitCode == 1)
        QVERIFY2(r.standardError.contains(scene + QLatin1String(": ")), qPrintable(r.standardError));
    // Nothing left behind, not even a temporary file.
    QCOMPARE(TestSupport::entries(outDir), QStringList());
}

// Files that are no scene, named as scenes are: one line saying so and
// exit status 1, never an empty picture.
void tst_PreviewProgram::notAScene_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");

    QTest::newRow("empty .mb") << "empty.mb" << QByteArray() << "the file is empty";
    QTest::newRow("empty .ma") << "empty.ma" << QByteArray() << "the file is empty";
    QTest::newRow("white space .ma") << "blank.ma" << QByteArray("\n\n   \t\r\n") << "nothing but white space";
    // A formula in place of a random generator gives the same bytes on each run: 13, 151, 38 and
    // so on. The remainder stays below 251, so each value fits in one byte.
    QByteArray noise(3000, '\0');
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919 + 13) % 251);
    QTest::newRow("random bytes .mb") << "noise.mb" << noise << "neither Maya ASCII nor Maya binary";
    QTest::newRow("binary header cut off") << "cut.mb" << QByteArray("FOR4\0\0", 6) << "Maya binary header is cut off";
    // The 16 bytes stop right behind the chunk length, before the form type that would say Maya.
    // The FOR8 row of failures_data() does have that type, so there the complaint is about the
    // chunk and not about the header.
    QTest::newRow("FOR8 header cut off") << "cut8.mb" << QByteArray("FOR8\x4f\x7f\0\0\0\0\0\0\0\0\0\x20", 16)
                                         << "Maya binary header is cut off";
    QTest::newRow("ASCII header cut off") << "cut.ma" << QByteArray("//Maya ASC") << "Maya ASCII header is cut off";
    // The literal is split after \x20 because C is a hexadecimal digit and would be read as part
    // of the escape.
    QTest::newRow("IFF image") << "image.mb" << QByteArray("FOR4\0\0\0\x20" "CIMGTBHD\0\0\0\x10", 20)
                               << "an IFF file of another kind";
}

void tst_PreviewProgram::notAScene()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    const QString outDir = m_dir->path() + QLatin1String("/out");
    QVERIFY(QDir().mkpath(outDir));
    const QString scene = m_dir->path() + QLatin1Char('/') + name;
    // The file is created even when the content is empty, unlike in failures(), where empty
    // content means that there is no file.
    QFile file(scene);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), qint64(content.size()));
    // Flushes the bytes to the file before the program opens it.
    file.close();
    const Run r = run({"-rd", outDir, "-im", "pic", scene});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.standardError.startsWith(QStringLiteral("mayapreview: %1: not a Maya scene: ").arg(scene)),
             qPrintable(r.standardError));
    QVERIFY2(r.standardError.count(QLatin1Char('\n')) == 1 && r.standardError.endsWith(QLatin1Char('\n')),
             qPrintable(r.standardError));
    QVERIFY2(r.standardError.contains(reason), qPrintable(r.standardError));
    QCOMPARE(TestSupport::entries(outDir), QStringList());
}

void tst_PreviewProgram::warnings_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("warning");

    // In the final command line -foo stands right before -rd and must not swallow it as a value,
    // or the picture would not land in m_dir. In the next row -verb does have a value, and the 3
    // must not be left over as an argument of its own.
    QTest::newRow("unknown option") << QStringList{"-foo"} << "warning: unknown option -foo ignored";
    QTest::newRow("unknown option with a value") << QStringList{"-verb", "3"} << "warning: unknown option -verb ignored";
    QTest::newRow("mesh that cannot be drawn")
        << QStringList{} << "warning: mesh \"emptyShape\" has no geometry that can be drawn; skipped";
}

// The mesh without geometry is in the scene of every row, so an option's warning is not the only
// one to come. Hence the search with contains() in place of a comparison of the whole output.
void tst_PreviewProgram::warnings()
{
    QFETCH(QStringList, options);
    QFETCH(QString, warning);
    const QString scene = writeScene(QStringLiteral("scene.ma"),
                                     Scene + "createNode transform -n \"empty\";\ncreateNode mesh -n \"emptyShape\" -p "
                                             "\"empty\";\n");
    const Run r = run(options + QStringList{"-rd", m_dir->path(), "-im", "pic", scene});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.standardError.contains(warning), qPrintable(r.standardError));
    QVERIFY(QFileInfo::exists(m_dir->path() + QLatin1String("/pic.1.tga")));
}

void tst_PreviewProgram::nothingToDraw()
{
    // Only curves and a USD stage: a transparent picture and one line
    // saying what was skipped, so that an empty scene is told from a fault.
    const QString scene = writeScene(
        QStringLiteral("curves.ma"),
        "//Maya ASCII 2022 scene\ncreateNode transform -n \"c\";\ncreateNode nurbsCurve -n \"cShape\" -p \"c\";\n"
        "createNode transform -n \"s\";\ncreateNode mayaUsdProxyShape -n \"sShape\" -p \"s\";\n");
    const Run r = run({QStringLiteral("-rd"), m_dir->path(), QStringLiteral("-im"), QStringLiteral("pic"), scene});
    QCOMPARE(r.exitCode, 0);
    // The skipped shapes have to share a single line, however many kinds there are.
    QCOMPARE(r.standardError.count(QLatin1Char('\n')), 1);
    QVERIFY2(r.standardError.startsWith(QLatin1String("mayapreview: ") + scene + QLatin1String(": warning: nothing to draw")),
             qPrintable(r.standardError));
    QVERIFY2(r.standardError.contains(QLatin1String("1 USD proxy shape (USD stages are not read), 1 curve")),
             qPrintable(r.standardError));
    const QImage picture = QImageReader(m_dir->path() + QLatin1String("/pic.1.tga"), "tga").read();
    QVERIFY(!picture.isNull());
    QCOMPARE(coveredPixels(picture), 0);
}

// Asking for help wins over drawing: the command line also names a directory and a scene, yet
// afterwards the directory still holds nothing but the scene.
void tst_PreviewProgram::help()
{
    const QString scene = writeScene(QStringLiteral("scene.ma"), Scene);
    for (const QString &flag : {QStringLiteral("-h"), QStringLiteral("--help")}) {
        const Run r = run({flag, QStringLiteral("-rd"), m_dir->path(), scene});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.standardOutput.startsWith(QLatin1String("Usage: mayapreview")));
        QVERIFY(r.standardOutput.contains(QLatin1String("-rd DIR")));
        QVERIFY(r.standardOutput.contains(QLatin1String("--threads N")));
        QVERIFY(r.standardOutput.contains(QLatin1String("MAYAPREVIEW_THREADS")));
        QCOMPARE(TestSupport::entries(m_dir->path()), QStringList{QStringLiteral("scene.ma")});
    }
}

// A null variable leaves MAYAPREVIEW_THREADS unset, while "" sets it to empty text; both pass
// without a warning. A valid --threads keeps a bad variable from being mentioned at all.
void tst_PreviewProgram::threads_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("variable"); // null: unset
    QTest::addColumn<bool>("warns");

    QTest::newRow("every core") << QStringList{} << QString() << false;
    QTest::newRow("one thread") << QStringList{"--threads", "1"} << QString() << false;
    QTest::newRow("three threads") << QStringList{"--threads", "3"} << QString() << false;
    QTest::newRow("more threads than cores") << QStringList{"--threads", "1024"} << QString() << false;
    QTest::newRow("variable") << QStringList{} << "2" << false;
    QTest::newRow("variable set empty") << QStringList{} << "" << false;
    QTest::newRow("option over a bad variable") << QStringList{"--threads", "2"} << "many" << false;
    // A bad value in the variable costs a warning and the program still draws, whereas the same
    // value given to --threads ends it with status 2. The trailing space in "3 " is enough to make
    // it bad.
    for (const char *bad : {"0", "-4", "many", "3 ", "1025", "1e3"})
        QTest::addRow("variable \"%s\"", bad) << QStringList{} << bad << true;
}

// However many threads draw, the picture is the one drawn on one; a thread
// count in the variable that is no count is ignored, saying so in a line.
void tst_PreviewProgram::threads()
{
    QFETCH(QStringList, options);
    QFETCH(QString, variable);
    QFETCH(bool, warns);
    const QString scene = writeScene(QStringLiteral("scene.ma"), Scene);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The variable may be set where the tests run, which would disturb the rows meant to go
    // without it. It is removed before the reference run and put back only if the row asks for it.
    environment.remove(QStringLiteral("MAYAPREVIEW_THREADS"));
    const Run one = run({"--threads", "1", "-rd", m_dir->path(), "-im", "one", scene}, environment);
    QCOMPARE(one.exitCode, 0);
    QCOMPARE(one.standardError, QString());
    if (!variable.isNull())
        environment.insert(QStringLiteral("MAYAPREVIEW_THREADS"), variable);
    const Run r = run(options + QStringList{"-rd", m_dir->path(), "-im", "pic", scene}, environment);
    QCOMPARE(r.exitCode, 0);
    if (warns) {
        QCOMPARE(r.standardError, QStringLiteral("mayapreview: warning: MAYAPREVIEW_THREADS ignored: it takes a "
                                                 "whole number from 1 to 1024\n"));
    } else {
        QCOMPARE(r.standardError, QString());
    }
    // The files are compared byte by byte, so even one pixel that depended on the number of
    // threads would show. The check for emptiness keeps two empty results from counting as equal.
    const QByteArray expected = TestSupport::readFile(m_dir->path() + QLatin1String("/one.1.tga"));
    QVERIFY(!expected.isEmpty());
    QVERIFY(TestSupport::readFile(m_dir->path() + QLatin1String("/pic.1.tga")) == expected);
}

// A file that is no picture stands where the output belongs. The run has to replace it, and the
// listing at the end shows that no temporary file stays behind.
void tst_PreviewProgram::replacesAnOldPicture()
{
    const QString scene = writeScene(QStringLiteral("scene.ma"), Scene);
    const QString picture = m_dir->path() + QLatin1String("/pic.1.tga");
    QVERIFY(TestSupport::writeFile(picture, "stale"));
    const Run r = run({QStringLiteral("-rd"), m_dir->path(), QStringLiteral("-im"), QStringLiteral("pic"), scene});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(QImageReader(picture, "tga").read().convertToFormat(QImage::Format_ARGB32), drawnInMemory(Scene));
    // The brackets around the list keep the macro from taking the comma inside the braces for one
    // between its own arguments.
    QCOMPARE(TestSupport::entries(m_dir->path()), (QStringList{"pic.1.tga", "scene.ma"}));
}

void tst_PreviewProgram::sharedScenes_data()
{
    QTest::addColumn<QString>("path");
    const QString dir = TestSupport::sharedPath(QStringLiteral("scenes"));
    if (dir.isEmpty() || !QFileInfo(dir).isDir()) {
        // This row with a null path lets sharedScenes() run once and say why it is skipped.
        QTest::newRow("none") << QString();
        return;
    }
    // Sorted by name, so that the rows do not depend on the order in which the file system lists
    // them.
    const QStringList scenes = QDir(dir).entryList({QStringLiteral("*.ma")}, QDir::Files, QDir::Name);
    for (const QString &name : scenes)
        QTest::newRow(qPrintable(name)) << dir + QLatin1Char('/') + name;
}

void tst_PreviewProgram::sharedScenes()
{
    QFETCH(QString, path);
    if (path.isEmpty())
        QSKIP("QMAYA_SHARED_DIR is unset or has no scenes/ directory; the public scenes are not available");
    const Run r = run({QStringLiteral("-rd"), m_dir->path(), QStringLiteral("-im"), QStringLiteral("pic"), path});
    QVERIFY2(r.exitCode == 0, qPrintable(r.standardError));
    const QImage picture = QImageReader(m_dir->path() + QLatin1String("/pic.1.tga"), "tga").read();
    QVERIFY(!picture.isNull());
    // There is no reference for these scenes, so the bar is low: more than 100 covered pixels tell
    // a drawn scene from an empty or nearly empty picture.
    QVERIFY2(coveredPixels(picture) > 100, qPrintable(QString::number(coveredPixels(picture))));
}

void tst_PreviewProgram::sharedBinaryScene()
{
    const QString path = TestSupport::sharedPath(QStringLiteral("scenes/binary-2020.mb"));
    if (path.isEmpty() || !QFileInfo::exists(path))
        QSKIP("QMAYA_SHARED_DIR is unset or has no scenes/binary-2020.mb");
    // Copied without its extension, as the plug-in hands scenes over.
    const QString copy = m_dir->path() + QLatin1String("/copy");
    // Under the name copy the program cannot go by the extension and has to recognise Maya binary
    // from the content. The copy also keeps the shared directory out of the run.
    QVERIFY(QFile::copy(path, copy));
    const Run r = run({QStringLiteral("-rd"), m_dir->path(), QStringLiteral("-im"), QStringLiteral("pic"), copy});
    QVERIFY2(r.exitCode == 0, qPrintable(r.standardError));
    QCOMPARE(TestSupport::entries(m_dir->path()), (QStringList{"copy", "pic.1.tga"}));
    const QImage picture = QImageReader(m_dir->path() + QLatin1String("/pic.1.tga"), "tga").read();
    QVERIFY2(coveredPixels(picture) > 100, qPrintable(QString::number(coveredPixels(picture))));
}

// Runs with a QCoreApplication, so no display is needed; QImage and QImageReader work without a
// GUI application.
QTEST_GUILESS_MAIN(tst_PreviewProgram)
#include "tst_previewprogram.moc"
