/*
 * Loads a built image plug-in through Qt and checks what it exports, announces, recognises and
 * refuses. initTestCase() sets up a plug-in directory and configures a dummy renderer in it; the
 * tests then go through QImageReader, the plug-in object or the raw entry point. They share that
 * one directory and its configuration, so a test that changes the configuration has to put the
 * dummy renderer back before it ends. No scene is rendered here: the checks stop at canRead(),
 * format() and the position of the device.
 */
#include "common/testsupport.h"

#include <QBuffer>
#include <QDir>
#include <QImageIOPlugin>
#include <QImageReader>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibrary>
#include <QPluginLoader>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using TestSupport::PluginDir;
using TestSupport::writeFile;
using TestSupport::writeScript;

// Loads the built module from a plug-in directory of the test's own, as any
// Qt application finds it, and talks to it only through Qt's interfaces.
class tst_Plugin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void exportsOnlyEntryPoints();
    void metaData();
    void capabilities_data();
    void capabilities();
    void recognition_data();
    void recognition();
    void recognitionWithoutRenderer_data();
    void recognitionWithoutRenderer();
    void missingDeviceWarns();
    void createKeepsFormat();
    void otherFormatsStillLoad_data();
    void otherFormatsStillLoad();
    void configurationBesideModuleOnly();
    void instanceEntryPoint();

private:
    // Gives the plug-in's one instance, which Qt owns, so callers must not delete it.
    QImageIOPlugin *plugin() const;

    // Filled in initTestCase(), where a missing module can be reported as a test failure.
    std::unique_ptr<PluginDir> m_plugins;
    QTemporaryDir m_work;
    // Path of a script that exits at once. Recognition needs a renderer that exists on disk, not
    // one that works.
    QString m_renderer;
};

void tst_Plugin::initTestCase()
{
    m_plugins.reset(new PluginDir);
    QVERIFY2(m_plugins->isValid(), "QMAYA_PLUGIN_MODULE must name the built module");
    m_renderer = writeScript(m_work.filePath(QStringLiteral("renderer")), "exit 0");
    QVERIFY(!m_renderer.isEmpty());
    m_plugins->configure(m_renderer);
    QVERIFY(plugin());
}

// The loader goes out of scope here, but the module stays loaded, since a QPluginLoader unloads
// nothing unless unload() is called. The result is null if the module cannot be loaded or is of
// another kind, which initTestCase() checks once for the later tests.
QImageIOPlugin *tst_Plugin::plugin() const
{
    QPluginLoader loader(m_plugins->modulePath());
    return qobject_cast<QImageIOPlugin *>(loader.instance());
}

// Other symbols in the dynamic table could clash with those of the host application or of another
// plug-in, so the list must match exactly, not just contain the two names.
void tst_Plugin::exportsOnlyEntryPoints()
{
    QProcess nm;
    nm.start(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"),
                                    m_plugins->modulePath()});
    // Failing to start means that the tool is absent and skips the test; a tool that starts and
    // then reports an error fails it.
    if (!nm.waitForStarted())
        QSKIP("nm (binutils) is not installed");
    QVERIFY(nm.waitForFinished());
    QCOMPARE(nm.exitCode(), 0);
    QStringList symbols;
    const QList<QByteArray> lines = nm.readAllStandardOutput().split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // A defined symbol is printed as address, type and name. Lines with another number of
        // fields, such as the empty one after the last newline, are dropped.
        if (fields.size() == 3)
            symbols << QString::fromLatin1(fields.at(2));
    }
    // The comparison depends on order, and the expected names are written in alphabetical order.
    symbols.sort();
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    const QStringList expected{QStringLiteral("qt_plugin_instance"), QStringLiteral("qt_plugin_query_metadata_v2")};
#else
    const QStringList expected{QStringLiteral("qt_plugin_instance"), QStringLiteral("qt_plugin_query_metadata")};
#endif
    QCOMPARE(symbols, expected);
}

void tst_Plugin::metaData()
{
    const QJsonObject meta = QPluginLoader(m_plugins->modulePath()).metaData().value(QLatin1String("MetaData")).toObject();
    // The position in the two lists ties a key to its type, so "ma" must come first in one as the
    // ASCII type does in the other.
    QCOMPARE(meta.value(QLatin1String("Keys")).toArray(), QJsonArray({QStringLiteral("ma"), QStringLiteral("mb")}));
    QCOMPARE(meta.value(QLatin1String("MimeTypes")).toArray(),
             QJsonArray({QStringLiteral("application/x-maya-ascii"), QStringLiteral("application/x-maya-binary")}));

    const QList<QByteArray> formats = QImageReader::supportedImageFormats();
    QVERIFY(formats.contains("ma"));
    QVERIFY(formats.contains("mb"));
    QVERIFY(QImageReader::supportedMimeTypes().contains("application/x-maya-ascii"));
    QVERIFY(QImageReader::supportedMimeTypes().contains("application/x-maya-binary"));
    // The plug-in reads scenes but must not turn up as a format to save pictures in.
    QVERIFY(!QImageWriter::supportedImageFormats().contains("ma"));
}

// The states of a device that capabilities() can be handed. Closed differs from NoDevice in that a
// device exists but was not opened.
enum DeviceState { NoDevice, Closed, ReadOnly, WriteOnly };
Q_DECLARE_METATYPE(DeviceState)

static QByteArray iffHeader(const char *form, const char *type)
{
    // The fourth letter of the tag selects the layout: 12 zero bytes follow "FOR8" and 4 follow
    // "FOR4", which puts the type at offset 16 or 8.
    QByteArray head(form);
    head += QByteArray(form[3] == '8' ? 12 : 4, '\0');
    return head + type + QByteArray(16, '\0');
}

// A format name given by the caller decides without a look at the device; the content counts only
// when the format is empty.
void tst_Plugin::capabilities_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<DeviceState>("state");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("canRead");

    const QByteArray ascii("//Maya ASCII 2020 scene\n");
    QTest::newRow("ma, no device") << QByteArray("ma") << NoDevice << QByteArray() << true;
    QTest::newRow("mb, no device") << QByteArray("mb") << NoDevice << QByteArray() << true;
    // The PNG bytes do not matter because the caller has already settled on "mb".
    QTest::newRow("mb, other content") << QByteArray("mb") << ReadOnly << QByteArray("\x89PNG") << true;
    // Keys are compared with case, and a format that is not a key is refused even when the content
    // is a scene.
    QTest::newRow("MA") << QByteArray("MA") << ReadOnly << ascii << false;
    QTest::newRow("png key") << QByteArray("png") << ReadOnly << ascii << false;
    QTest::newRow("empty, no device") << QByteArray() << NoDevice << QByteArray() << false;
    QTest::newRow("empty, ascii scene") << QByteArray() << ReadOnly << ascii << true;
    QTest::newRow("empty, FOR4 Maya") << QByteArray() << ReadOnly << iffHeader("FOR4", "Maya") << true;
    QTest::newRow("empty, FOR8 Maya") << QByteArray() << ReadOnly << iffHeader("FOR8", "Maya") << true;
    // Maya's own IFF images share the form type and belong to another handler.
    QTest::newRow("empty, FOR4 CIMG") << QByteArray() << ReadOnly << iffHeader("FOR4", "CIMG") << false;
    QTest::newRow("empty, FOR8 CIMG") << QByteArray() << ReadOnly << iffHeader("FOR8", "CIMG") << false;
    // The tag must stand at the very start here. The handler's own canRead() is looser and takes a
    // tag up to offset 8, as recognition_data() shows.
    QTest::newRow("empty, FOR4 at 4") << QByteArray() << ReadOnly << QByteArray("xxxx" + iffHeader("FOR4", "Maya")) << false;
    QTest::newRow("empty, png") << QByteArray() << ReadOnly << QByteArray("\x89PNG\r\n\x1a\n") << false;
    QTest::newRow("empty, no bytes") << QByteArray() << ReadOnly << QByteArray() << false;
    QTest::newRow("empty, closed") << QByteArray() << Closed << ascii << false;
    QTest::newRow("empty, write-only") << QByteArray() << WriteOnly << ascii << false;
}

void tst_Plugin::capabilities()
{
    QFETCH(QByteArray, format);
    QFETCH(DeviceState, state);
    QFETCH(QByteArray, content);
    QFETCH(bool, canRead);

    QByteArray data = content;
    QBuffer buffer(&data);
    if (state == ReadOnly)
        buffer.open(QIODevice::ReadOnly);
    else if (state == WriteOnly)
        buffer.open(QIODevice::WriteOnly);
    // For Closed the buffer is passed without having been opened, so the plug-in has to cope with
    // a device it cannot read from.
    QIODevice *device = state == NoDevice ? nullptr : &buffer;

    const QImageIOPlugin::Capabilities caps = plugin()->capabilities(device, format);
    QCOMPARE(bool(caps & QImageIOPlugin::CanRead), canRead);
    QVERIFY(!(caps & QImageIOPlugin::CanWrite));
    QVERIFY(!(caps & QImageIOPlugin::CanReadIncremental));
    // Qt asks several plug-ins about the same device in turn, so looking at the content must not
    // move the position.
    if (state == ReadOnly)
        QCOMPARE(buffer.pos(), qint64(0));
}

// The rows pin down a window of 12 bytes from the current position: a FOR4 or FOR8 tag must lie
// wholly inside it, or the ASCII header must fill it. The type after the tag is not looked at.
void tst_Plugin::recognition_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint64>("startAt");
    QTest::addColumn<bool>("recognised");

    // The length is given because the literal contains zero bytes; without it the array would end
    // after "FOR4".
    QTest::newRow("FOR4 at 0") << QByteArray("FOR4\0\0\0\x10Maya", 12) << qint64(0) << true;
    QTest::newRow("FOR8 at 0") << iffHeader("FOR8", "Maya") << qint64(0) << true;
    // Offset 8 plus 4 letters makes 12, the last place where the tag still fits.
    QTest::newRow("FOR4 at 8") << QByteArray("12345678FOR4") << qint64(0) << true;
    QTest::newRow("FOR8 at 8") << QByteArray("12345678FOR8") << qint64(0) << true;
    // From offset 9 the tag would end at 13, one byte outside the window.
    QTest::newRow("FOR4 at 9") << QByteArray("123456789FOR4") << qint64(0) << false;
    QTest::newRow("FOR8 at 9") << QByteArray("123456789FOR8") << qint64(0) << false;
    QTest::newRow("FOR4 alone") << QByteArray("FOR4") << qint64(0) << true;
    QTest::newRow("three bytes") << QByteArray("FOR") << qint64(0) << false;
    QTest::newRow("lower-case for4") << QByteArray("for4 Maya") << qint64(0) << false;
    QTest::newRow("ascii") << QByteArray("//Maya ASCII 2018 scene\n") << qint64(0) << true;
    // "//Maya ASCII" is exactly 12 characters, so a scene cut off right there still counts, and
    // one character less does not.
    QTest::newRow("ascii, exactly 12 bytes") << QByteArray("//Maya ASCII") << qint64(0) << true;
    QTest::newRow("ascii, 11 bytes") << QByteArray("//Maya ASCI") << qint64(0) << false;
    QTest::newRow("ascii after blank") << QByteArray(" //Maya ASCII 2018") << qint64(0) << false;
    // The byte order mark shifts the header by three bytes, and it has to stand at the very
    // position where reading starts.
    QTest::newRow("ascii after BOM") << QByteArray("\xEF\xBB\xBF//Maya ASCII 2018") << qint64(0) << false;
    QTest::newRow("ascii, other case") << QByteArray("//maya ascii 2018") << qint64(0) << false;
    // Counting starts at the position of the device, not at the start of its data.
    QTest::newRow("ascii from position 1") << QByteArray("x//Maya ASCII 2018") << qint64(1) << true;
    QTest::newRow("empty") << QByteArray() << qint64(0) << false;
    QTest::newRow("png") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) << qint64(0) << false;
}

void tst_Plugin::recognition()
{
    QFETCH(QByteArray, content);
    QFETCH(qint64, startAt);
    QFETCH(bool, recognised);

    QBuffer buffer(&content);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QVERIFY(buffer.seek(startAt));
    // Created as "mb" although most of the contents are not binary, which lets the format check
    // below tell a changed format from an untouched one.
    std::unique_ptr<QImageIOHandler> handler(plugin()->create(&buffer, "mb"));
    QCOMPARE(handler->canRead(), recognised);
    // A recognised scene sets the format to "ma", for binary content too; a refused one leaves the
    // format that the handler was created with.
    QCOMPARE(handler->format(), recognised ? QByteArray("ma") : QByteArray("mb"));
    QCOMPARE(buffer.pos(), startAt);
}

void tst_Plugin::recognitionWithoutRenderer_data()
{
    QTest::addColumn<QByteArray>("config");
    QTest::newRow("no configuration") << QByteArray();
    QTest::newRow("no path tag") << QByteArray("<MayaRenderArgs>\n-a\n");
    QTest::newRow("renderer not on disk") << QByteArray("<MayaRender>\n/nonexistent/renderer\n");
}

// The scene is a valid one in these rows, so the refusal can come from nothing but the
// configuration.
void tst_Plugin::recognitionWithoutRenderer()
{
    QFETCH(QByteArray, config);
    if (config.isEmpty())
        m_plugins->configure(QString());
    else
        QVERIFY(writeFile(m_plugins->configPath(), config));

    QByteArray scene("//Maya ASCII 2020 scene\n");
    QBuffer buffer(&scene);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    std::unique_ptr<QImageIOHandler> handler(plugin()->create(&buffer, QByteArray()));
    QVERIFY(!handler->canRead());
    QCOMPARE(handler->format(), QByteArray());
    // A handler keeps the configuration it read first; the next one sees
    // the edit.
    m_plugins->configure(m_renderer);
    // The renderer is configured again by now, yet this handler still answers from what it read
    // before. The configuration also has to be back for the tests that follow.
    QVERIFY(!handler->canRead());
    handler.reset(plugin()->create(&buffer, QByteArray()));
    QVERIFY(handler->canRead());
    QCOMPARE(handler->format(), QByteArray("ma"));
}

// ignoreMessage() makes the test fail if the announced warning does not come, so the warning is
// checked as well as silenced. Asking twice shows that it is repeated, not given once per handler.
void tst_Plugin::missingDeviceWarns()
{
    std::unique_ptr<QImageIOHandler> handler(plugin()->create(nullptr, "ma"));
    for (int i = 0; i < 2; ++i) {
        QTest::ignoreMessage(QtWarningMsg, "QMayaHandler::canRead() called with no device");
        QVERIFY(!handler->canRead());
    }
    // The third warning comes out of read(), which names canRead() because it asks that first.
    QTest::ignoreMessage(QtWarningMsg, "QMayaHandler::canRead() called with no device");
    QImage image;
    QVERIFY(!handler->read(&image));
}

void tst_Plugin::createKeepsFormat()
{
    QByteArray data("not a scene");
    QBuffer buffer(&data);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    // The format is stored as given, even "xyz", which is no key of the plug-in. Neither creation
    // nor format() may replace it when the content is not a scene.
    for (const QByteArray &format : {QByteArray(), QByteArray("mb"), QByteArray("xyz")}) {
        std::unique_ptr<QImageIOHandler> handler(plugin()->create(&buffer, format));
        QCOMPARE(handler->device(), &buffer);
        QCOMPARE(handler->format(), format);
    }
}

void tst_Plugin::otherFormatsStillLoad_data()
{
    QTest::addColumn<QByteArray>("writeAs");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("png without extension") << QByteArray("png") << QStringLiteral("picture");
    QTest::newRow("png named .jpg") << QByteArray("png") << QStringLiteral("picture.jpg");
    QTest::newRow("ppm named .gif") << QByteArray("ppm") << QStringLiteral("picture.gif");
    // The suffix leads to this plug-in but the content is a PNG, so the plug-in has to let go of
    // the file for Qt to find the right handler.
    QTest::newRow("png named .ma") << QByteArray("png") << QStringLiteral("picture.ma");
}

// Writes a small picture under a misleading name and reads it back without naming a format. PNG
// and PPM lose nothing, so the pixels can be compared exactly.
void tst_Plugin::otherFormatsStillLoad()
{
    QFETCH(QByteArray, writeAs);
    QFETCH(QString, fileName);

    QImage original(7, 5, QImage::Format_RGB32);
    original.fill(qRgb(10, 200, 30));
    const QString path = m_work.filePath(fileName);
    QVERIFY(original.save(path, writeAs.constData()));

    QImageReader reader(path);
    QCOMPARE(reader.format(), writeAs);
    const QImage loaded = reader.read();
    QVERIFY2(!loaded.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(loaded.convertToFormat(QImage::Format_RGB32), original);
}

void tst_Plugin::configurationBesideModuleOnly()
{
    // A directory the host is started in may carry a configuration of its
    // own; only the one beside the module may choose the renderer.
    QTemporaryDir planted;
    QVERIFY(QDir(planted.path()).mkpath(QStringLiteral("plugins/imageformats")));
    QVERIFY(writeFile(planted.filePath(QStringLiteral("plugins/imageformats/mayaconfig.ini")),
                      "<MayaRender>\n" + m_renderer.toLocal8Bit() + '\n'));
    const QString scenePath = m_work.filePath(QStringLiteral("scene.ma"));
    QVERIFY(writeFile(scenePath, "//Maya ASCII 2020 scene\n"));

    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(planted.path()));
    m_plugins->configure(QString());
    // The two answers are kept and checked further down. A failing QVERIFY returns at once and
    // would leave the process in the planted directory, which is removed when the test ends.
    const bool withPlantedOnly = QImageReader(scenePath).canRead();
    m_plugins->configure(m_renderer);
    const bool withOwn = QImageReader(scenePath).canRead();
    QDir::setCurrent(before);

    QVERIFY(!withPlantedOnly);
    QVERIFY(withOwn);
}

// Calls the exported function directly, as Qt does, to check that it hands out one shared object
// and makes a new one after that object was deleted.
void tst_Plugin::instanceEntryPoint()
{
    QLibrary library(m_plugins->modulePath());
    using InstanceFunction = QObject *(*)();
    const auto instance = reinterpret_cast<InstanceFunction>(library.resolve("qt_plugin_instance"));
    QVERIFY(instance);

    // The QPointer turns null when the object dies, so the deletion can be checked without
    // touching freed memory.
    QPointer<QObject> first = instance();
    QVERIFY(first);
    QCOMPARE(instance(), first.data());
    QVERIFY(qobject_cast<QImageIOPlugin *>(first.data()));

    // The name marks the old object. The new one may be allocated at the same address, so
    // comparing pointers would prove nothing; its empty name shows that it was built afresh.
    first->setObjectName(QStringLiteral("deleted"));
    delete first.data();
    QVERIFY(first.isNull());
    QObject *second = instance();
    QVERIFY(second);
    QVERIFY(second->objectName().isEmpty());
    QCOMPARE(instance(), second);
}

QTEST_GUILESS_MAIN(tst_Plugin)
#include "tst_plugin.moc"
