// Whole pictures at every size: the built mayapreview program, run on a
// plane that fills the view, gives a picture of exactly the size asked for
// with every pixel covered alike, however the picture splits into bands of
// rows, however many threads draw it and however far beyond the view the
// plane's triangles reach.

#include "mayapreview/math/previewbudget.h"
#include "mayapreview/raster/rasterizer.h"
#include "common/readfixture.h"
#include "common/testsupport.h"
#include "tga/tgareader.h"

#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

using namespace MayaPreview;

namespace
{

QString program()
{
    return qEnvironmentVariable("QMAYA_BIN_DIR") + QLatin1String("/mayapreview");
}

// A polyPlane facing a camera that looks straight at it from beside its
// axis, lit by Maya's default light from the camera, so that every pixel it
// covers has one colour. The film fills the picture, which keeps the plane
// across the whole view for any aspect.
QByteArray wall(double distance, double scale, int subdivisions, const QPointF &beside = QPointF())
{
    const QByteArray s = QByteArray::number(scale, 'g', 17);
    return "//Maya ASCII 2018 scene\nrequires maya \"2018\";\ncurrentUnit -l centimeter -a degree;\n"
           "createNode transform -n \"cam\";\n\tsetAttr \".t\" -type \"double3\" "
        + QByteArray::number(beside.x(), 'g', 17) + " " + QByteArray::number(beside.y(), 'g', 17) + " "
        + QByteArray::number(distance, 'g', 17)
        + " ;\ncreateNode camera -n \"camShape\" -p \"cam\";\n\tsetAttr \".fl\" 35;\n\tsetAttr \".ff\" 0;\n"
          "createNode transform -n \"wall\";\n\tsetAttr \".s\" -type \"double3\" "
        + s + " " + s + " " + s
        + " ;\ncreateNode mesh -n \"wallShape\" -p \"wall\";\ncreateNode polyPlane -n \"maker\";\n"
          "\tsetAttr \".ax\" -type \"double3\" 0 0 1 ;\n\tsetAttr \".sw\" "
        + QByteArray::number(subdivisions) + ";\n\tsetAttr \".sh\" " + QByteArray::number(subdivisions)
        + ";\nconnectAttr \"maker.out\" \"wallShape.i\";\n";
}

// Five times wider than the view, its corners within the rasteriser's guard
// band at most picture sizes.
const QByteArray Wall = wall(20.0, 100.0, 1);

// Where the picture first differs from its top left pixel, which must be
// opaque; empty when every pixel is that one colour.
QString firstStray(const QImage &image)
{
    const QRgb *top = reinterpret_cast<const QRgb *>(image.constScanLine(0));
    if (qAlpha(top[0]) != 255)
        return QStringLiteral("pixel (0, 0) is not covered: %1").arg(top[0], 8, 16, QLatin1Char('0'));
    for (int x = 1; x < image.width(); ++x) {
        if (top[x] != top[0])
            return QStringLiteral("pixel (%1, 0) is %2, (0, 0) %3").arg(x).arg(top[x], 8, 16).arg(top[0], 8, 16);
    }
    const size_t rowBytes = size_t(image.width()) * sizeof(QRgb);
    for (int y = 1; y < image.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        if (std::memcmp(line, top, rowBytes) == 0)
            continue;
        int x = 0;
        while (line[x] == top[x])
            ++x;
        return QStringLiteral("pixel (%1, %2) is %3, (0, 0) %4").arg(x).arg(y).arg(line[x], 8, 16).arg(top[0], 8, 16);
    }
    return QString();
}

// Rows each band holds at this width under the renderer's sample budget.
int bandRowsAt(int width)
{
    return int(Budget::MaxBandSampleBytes / (size_t(width) * Rasterizer::SampleBytesPerPixel));
}

void addSizeRow(const QByteArray &scene, int width, int height, const char *what)
{
    const int rows = bandRowsAt(width);
    const int bands = (height + rows - 1) / rows;
    QTest::addRow("%s %dx%d, %d band%s of %d rows", what, width, height, bands, bands == 1 ? "" : "s",
                  std::min(rows, height))
        << scene << width << height;
}

} // namespace

class tst_PreviewSizes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void wholePicture_data();
    void wholePicture();
    void throughPlugin_data();
    void throughPlugin();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TestSupport::ReadFixture> m_fixture;
};

void tst_PreviewSizes::initTestCase()
{
    QVERIFY2(QFileInfo(program()).isExecutable(), qPrintable(program() + QLatin1String(" is not built")));
    // The largest pictures the renderer draws are 256 MiB decoded; the
    // plug-in's reader keeps Qt 6's limit under Qt 5 too, from the same
    // variable.
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    QImageReader::setAllocationLimit(512);
#else
    qputenv("QT_IMAGEIO_MAXALLOC", "512");
#endif
}

void tst_PreviewSizes::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void tst_PreviewSizes::wholePicture_data()
{
    QTest::addColumn<QByteArray>("scene");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");

    // What pictures are delivered at.
    for (const QSize size : {QSize(1920, 1080), QSize(1920, 1200), QSize(2048, 1080), QSize(2048, 1556),
                             QSize(2560, 1440), QSize(3840, 2160), QSize(4096, 3112)})
        addSizeRow(Wall, size.width(), size.height(), "delivery");

    // A row either side of each band boundary, for one, two and several
    // bands, at widths whose band holds a power of two of rows and not.
    for (const int width : {2048, 3000}) {
        const int rows = bandRowsAt(width);
        for (const int height : {rows - 1, rows, rows + 1, 2 * rows - 1, 2 * rows, 2 * rows + 1, 5 * rows + 1})
            addSizeRow(Wall, width, height, "band boundary");
    }

    // Extreme aspects and the largest edges.
    for (const QSize size : {QSize(1, 1), QSize(2, 1), QSize(8192, 1), QSize(1, 8192), QSize(16384, 1),
                             QSize(1, 16384), QSize(8192, 255), QSize(8192, 257), QSize(16384, 129),
                             QSize(16384, 4096), QSize(8192, 8192)})
        addSizeRow(Wall, size.width(), size.height(), "extreme");

    // A wall a hundred thousand times wider than the view, seen head on from
    // close by, as a ground plane is: its two triangles, cut down to the
    // guard band, must still meet along their shared edge.
    const QByteArray huge = wall(1.0, 1e5, 1);
    for (const QSize size : {QSize(1920, 1080), QSize(1080, 1920), QSize(640, 480), QSize(2048, 1025)})
        addSizeRow(huge, size.width(), size.height(), "1e5 wall");
    addSizeRow(wall(1.0, 1e7, 1, QPointF(0.3, -0.2)), 1920, 1080, "1e7 wall, camera off centre");
    // Cut in single precision, corners this far out lose the view entirely.
    addSizeRow(wall(1.0, 1e12, 1, QPointF(0.3, -0.2)), 1920, 1080, "1e12 wall, camera off centre");
    // Many triangles, each far beyond the view, sharing edges across it.
    addSizeRow(wall(1.0, 1e6, 7), 1920, 1080, "1e6 wall of 7x7 quads");
    addSizeRow(wall(1.0, 1e7, 7, QPointF(0.3, -0.2)), 1920, 1080, "1e7 wall of 7x7 quads, camera off centre");
    addSizeRow(wall(1.0, 1e6, 40, QPointF(0.3, -0.2)), 1920, 1080, "1e6 wall of 40x40 quads, camera off centre");
    addSizeRow(wall(0.2, 1e6, 3), 2048, 2049, "1e6 wall of 3x3 quads");
}

// Drawn on one thread, on two and on every core, the picture is the same
// file to the byte.
void tst_PreviewSizes::wholePicture()
{
    QFETCH(QByteArray, scene);
    QFETCH(int, width);
    QFETCH(int, height);
    const QString path = m_dir->filePath(QStringLiteral("wall.ma"));
    QVERIFY(TestSupport::writeFile(path, scene));
    QByteArray firstFile;
    for (const QString &threads : {QStringLiteral("1"), QStringLiteral("2"), QString()}) {
        const QString name = QLatin1String("pic") + threads;
        QStringList arguments{QStringLiteral("-x"), QString::number(width), QStringLiteral("-y"),
                              QString::number(height), QStringLiteral("-rd"), m_dir->path(), QStringLiteral("-im"),
                              name, path};
        if (!threads.isEmpty())
            arguments = QStringList{QStringLiteral("--threads"), threads} + arguments;
        QProcess process;
        process.start(program(), arguments);
        QVERIFY(process.waitForStarted());
        QVERIFY(process.waitForFinished(-1));
        const QString standardError = QString::fromLocal8Bit(process.readAllStandardError());
        QVERIFY2(process.exitStatus() == QProcess::NormalExit, qPrintable(QLatin1String("crashed: ") + standardError));
        QVERIFY2(process.exitCode() == 0, qPrintable(standardError));
        QVERIFY2(standardError.isEmpty(), qPrintable(standardError));

        const QString file = m_dir->filePath(name + QLatin1String(".1.tga"));
        if (firstFile.isEmpty()) {
            TgaReader reader(file);
            const QImage picture = reader.read().convertToFormat(QImage::Format_ARGB32);
            QVERIFY2(!picture.isNull(), qPrintable(reader.errorString()));
            QCOMPARE(picture.size(), QSize(width, height));
            const QString stray = firstStray(picture);
            QVERIFY2(stray.isEmpty(), qPrintable(stray));
            firstFile = TestSupport::readFile(file);
            QVERIFY(!firstFile.isEmpty());
        } else {
            QVERIFY2(TestSupport::readFile(file) == firstFile,
                     qPrintable(QLatin1String("drawn on ") + (threads.isEmpty() ? QStringLiteral("every core")
                                                                               : threads + QLatin1String(" threads"))
                                + QLatin1String(", the picture differs from one drawn on one")));
        }
        // Pictures are up to 256 MiB each; the reader may have taken the
        // first already.
        QFile::remove(file);
    }
}

void tst_PreviewSizes::throughPlugin_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("1920x1200") << QSize(1920, 1200);
    QTest::newRow("2048x1556") << QSize(2048, 1556);
    QTest::newRow("3840x2160") << QSize(3840, 2160);
}

// QImageReader with the plug-in running the built mayapreview, asked for a
// size of the scene's own aspect, gets the whole picture at that size.
void tst_PreviewSizes::throughPlugin()
{
    QFETCH(QSize, size);
    // Qt keeps a plug-in loaded, so every row uses the one fixture.
    if (!m_fixture) {
        m_fixture = std::make_unique<TestSupport::ReadFixture>();
        QVERIFY(m_fixture->setUp());
        m_fixture->plugins->configure(program());
    }
    const QByteArray resolution = "select -ne :defaultResolution;\n\tsetAttr \".w\" "
        + QByteArray::number(size.width()) + ";\n\tsetAttr \".h\" " + QByteArray::number(size.height()) + ";\n";
    const QString path = m_fixture->sceneFile(QStringLiteral("wall.ma"), Wall + resolution);
    QImageReader reader(path);
    reader.setScaledSize(size);
    const QImage picture = reader.read().convertToFormat(QImage::Format_ARGB32);
    QVERIFY2(!picture.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(picture.size(), size);
    const QString stray = firstStray(picture);
    QVERIFY2(stray.isEmpty(), qPrintable(stray));
}

QTEST_GUILESS_MAIN(tst_PreviewSizes)
#include "tst_previewsizes.moc"
