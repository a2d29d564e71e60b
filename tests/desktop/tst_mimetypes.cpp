/*
 * Checks that a MIME package tells Maya scenes apart from other files by name and by content, and
 * that the image plug-in declares the same types. initTestCase() compiles two databases with
 * update-mime-database, one merged with freedesktop.org's package and one on its own in front of
 * the system's, and keeps an environment for each. The tests write sample files and hand them to a
 * separate probe program under one of these environments, so the databases are found through
 * XDG_DATA_DIRS as in another application. The probe answers with lines of tab-separated fields,
 * which the tests compare by position.
 */
#include "common/testsupport.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonObject>
#include <QPluginLoader>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <memory>

using namespace TestSupport;

namespace {

const QString ascii = QStringLiteral("application/x-maya-ascii");
const QString binary = QStringLiteral("application/x-maya-binary");

// Puts the most significant byte first, whatever the byte order of the host: be32(0x1000) gives
// the bytes 00 00 10 00.
QByteArray be32(quint32 value)
{
    // The shift runs through 24, 16, 8 and 0, so the loop writes exactly the four bytes reserved
    // here.
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char(value >> (24 - 8 * i));
    return bytes;
}

// The first bytes of IFF files as Maya writes them: a FOR4 form has a 32-bit
// size, a FOR8 form 4 bytes of padding and a 64-bit size before its type.
QByteArray form4(const char *type) { return "FOR4" + be32(0x1000) + type + "HEAD" + be32(8) + QByteArray(8, '\1'); }
// The form type lands at offset 16 (4 of tag, 4 of padding, 8 of size) against offset 8 in
// form4(). A content rule therefore needs a separate offset for each of the two layouts.
QByteArray form8(const char *type) { return "FOR8" + be32(0) + be32(0) + be32(0x1000) + type + "FOR8" + QByteArray(16, '\1'); }

const QByteArray asciiScene = "//Maya ASCII 2020 scene\n//Name: cube.ma\nrequires maya \"2020\";\n"
                              "createNode transform -n \"pCube1\";\n";

} // namespace

// The package file under data/mime, compiled with update-mime-database into
// a database of the test's own, as QMimeDatabase in any application sees it
// once the package is installed.
class tst_MimeTypes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void detection_data();
    void detection();
    void notScenes_data();
    void notScenes();
    void prefixInstallByName_data();
    void prefixInstallByName();
    void sharedScenes_data();
    void sharedScenes();
    void typeDefinitions_data();
    void typeDefinitions();
    void pluginNamesSameTypes();

private:
    // Compiles the packages into share/mime and returns false on failure; dataDirs is the
    // XDG_DATA_DIRS that the compiler itself runs under.
    bool buildDatabase(const QString &share, const QStringList &packages, const QString &dataDirs) const;
    QProcessEnvironment probeEnvironment(const QString &dataDirs) const;
    QStringList probe(const QStringList &args) const { return probe(m_env, args); }
    QStringList probe(const QProcessEnvironment &env, const QStringList &args) const;
    QString write(const QString &name, const QByteArray &content) const;

    // Holds the databases, the empty home and the sample files, and takes them away when the test
    // object is destroyed.
    QTemporaryDir m_root;
    QString m_update;
    // Points at the merged database; the two-argument probe() is needed to use m_prefixEnv
    // instead.
    QProcessEnvironment m_env;
    QProcessEnvironment m_prefixEnv;
    // Type names in the order in which the package defines them. pluginNamesSameTypes() relies on
    // that order.
    QStringList m_packageTypes;
};

// Runs before the other tests and fills the members they read. A QSKIP or a failed check in here
// keeps the tests from running, so none of them has to handle a database that was not built.
void tst_MimeTypes::initTestCase()
{
    m_update = QStandardPaths::findExecutable(QStringLiteral("update-mime-database"));
    if (m_update.isEmpty())
        QSKIP("update-mime-database is not installed (Debian package shared-mime-info)");
    QVERIFY(QFile::exists(QStringLiteral(QMAYA_MIMEPROBE)));

    // A system install puts the package beside freedesktop.org's in one
    // database, so the package is judged against those types (text/x-csrc,
    // image/x-iff, ...) as it will be there.
    QString systemDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    // An unset or empty variable stands for these two directories in the XDG base directory
    // specification.
    if (systemDirs.isEmpty())
        systemDirs = QStringLiteral("/usr/local/share:/usr/share");
    QString freedesktop;
    for (const QString &dir : systemDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        // The first directory that has the file wins, as the search order of XDG_DATA_DIRS
        // demands; later hits are passed over because freedesktop is no longer empty.
        if (freedesktop.isEmpty() && QFile::exists(dir + QLatin1String("/mime/packages/freedesktop.org.xml")))
            freedesktop = dir + QLatin1String("/mime/packages/freedesktop.org.xml");
    }
    if (freedesktop.isEmpty())
        QSKIP("freedesktop.org.xml not found below XDG_DATA_DIRS (Debian package shared-mime-info)");

    // Stays empty and serves as XDG_DATA_HOME, so that types installed by the user who runs the
    // test cannot change an answer.
    QVERIFY(QDir().mkpath(m_root.filePath(QStringLiteral("home"))));
    QVERIFY(QDir().mkpath(m_root.filePath(QStringLiteral("files"))));
    const QString merged = m_root.filePath(QStringLiteral("merged"));
    // Merged is both the place built into and the sole entry of the search path, so the probe sees
    // these two packages and nothing else of the system.
    QVERIFY(buildDatabase(merged, {QStringLiteral(QMAYA_MIME_PACKAGE), freedesktop}, merged));
    m_env = probeEnvironment(merged);

    // A prefix or user install compiles the package into a database of its
    // own, searched before the system's.
    const QString own = m_root.filePath(QStringLiteral("own"));
    // Order matters here: the directory named first is the one searched first, which is what makes
    // this the layout of a prefix install.
    const QString ownDirs = own + QLatin1Char(':') + systemDirs;
    QVERIFY(buildDatabase(own, {QStringLiteral(QMAYA_MIME_PACKAGE)}, ownDirs));
    m_prefixEnv = probeEnvironment(ownDirs);

    QXmlStreamReader xml(readFile(QStringLiteral(QMAYA_MIME_PACKAGE)));
    // atEnd() also turns true on a parse error, so the loop ends on a broken package with a
    // partial list. The hasError() check after it is what catches that case.
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("mime-type"))
            m_packageTypes << xml.attributes().value(QLatin1String("type")).toString();
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
}

bool tst_MimeTypes::buildDatabase(const QString &share, const QStringList &packages, const QString &dataDirs) const
{
    const QString dir = share + QLatin1String("/mime/packages/");
    if (!QDir().mkpath(dir))
        return false;
    // QFile::copy() does not overwrite, so a share directory can be built into once, and two
    // packages with the same file name would make the build fail.
    for (const QString &package : packages) {
        if (!QFile::copy(package, dir + QFileInfo(package).fileName()))
            return false;
    }
    QProcess process;
    process.setProcessEnvironment(probeEnvironment(dataDirs));
    process.start(m_update, {share + QLatin1String("/mime")});
    if (!process.waitForFinished(120000))
        return false;
    // Text on standard error counts as a failure even with exit status 0, so a package that merely
    // draws warnings from the compiler does not pass. The text is logged first, as the caller sees
    // just false.
    const QByteArray errors = process.readAllStandardError();
    if (!errors.isEmpty())
        qWarning("update-mime-database: %s", errors.constData());
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 && errors.isEmpty();
}

// Takes over the environment of the test and replaces just the two variables that lead to MIME
// databases. The compiler and the probe both run with the result.
QProcessEnvironment tst_MimeTypes::probeEnvironment(const QString &dataDirs) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_DIRS"), dataDirs);
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_root.filePath(QStringLiteral("home")));
    return env;
}

// Returns the output split into lines, or an empty list when the probe times out or exits with an
// error. Callers compare the number of lines before they look at one, which turns that empty list
// into a test failure.
QStringList tst_MimeTypes::probe(const QProcessEnvironment &env, const QStringList &args) const
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(QMAYA_MIMEPROBE), args);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    // The newline after the last line would otherwise leave an empty string at the end and spoil
    // the line counts.
    return QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Returns the full path, or an empty string if writing failed, which callers check before they
// probe.
QString tst_MimeTypes::write(const QString &name, const QByteArray &content) const
{
    const QString path = m_root.filePath(QStringLiteral("files/") + name);
    return writeFile(path, content) ? path : QString();
}

// The last three columns are the answers expected for one file: from name and content together,
// from content alone, and from the name alone. They stand in the order in which the probe prints
// them.
void tst_MimeTypes::detection_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("byDefault");
    QTest::addColumn<QString>("byContent");
    QTest::addColumn<QString>("byExtension");

    const QString none = QStringLiteral("application/octet-stream");
    const QString plain = QStringLiteral("text/plain");
    QTest::newRow("ascii scene") << "cube.ma" << asciiScene << ascii << ascii << ascii;
    QTest::newRow("ascii scene, no suffix") << "cube" << asciiScene << ascii << ascii << none;
    QTest::newRow("ascii scene, upper-case suffix") << "CUBE.MA" << asciiScene << ascii << ascii << ascii;
    // Name and content disagree here. The suffix settles the default answer, while the content
    // alone still gives the Maya type.
    QTest::newRow("ascii scene named .txt") << "cube.txt" << asciiScene << plain << ascii << plain;
    QTest::newRow("FOR4 scene") << "rig.mb" << form4("Maya") << binary << binary << binary;
    QTest::newRow("FOR4 scene, no suffix") << "rig" << form4("Maya") << binary << binary << none;
    QTest::newRow("FOR8 scene") << "rig.mb" << form8("Maya") << binary << binary << binary;
    QTest::newRow("FOR8 scene, no suffix") << "rig8" << form8("Maya") << binary << binary << none;
    // With no bytes to look at, the content answer is the type for empty files, but the suffix is
    // enough to give the Maya type by default.
    QTest::newRow("empty .ma") << "empty.ma" << QByteArray() << ascii << QStringLiteral("application/x-zerosize") << ascii;
}

void tst_MimeTypes::detection()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(QString, byDefault);
    QFETCH(QString, byContent);
    QFETCH(QString, byExtension);

    const QString path = write(fileName, content);
    QVERIFY(!path.isEmpty());
    const QStringList lines = probe({path});
    QCOMPARE(lines.size(), 1);
    // One comparison covers the three answers and their order, and a failure shows the whole line
    // of the probe.
    QCOMPARE(lines.first(), QStringList({byDefault, byContent, byExtension}).join(QLatin1Char('\t')));
}

// Files the package must leave to other types: Maya's IFF pictures share
// the container of binary scenes, and "//" also begins C sources.
void tst_MimeTypes::notScenes_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");

    QTest::newRow("Maya IFF picture") << "render.iff" << form4("CIMG");
    QTest::newRow("64-bit Maya IFF picture") << "render8.iff" << form8("CIMG");
    QTest::newRow("Maya IFF picture, no suffix") << "render" << form4("CIMG");
    QTest::newRow("FOR4 with Maya where FOR8 has it") << "odd4" << QByteArray("FOR4" + be32(0) + be32(0x1000) + "Maya");
    // The type name stands at offset 8, right for FOR4 but wrong for FOR8. A rule that accepted
    // either tag with either offset would take this file for a scene.
    QTest::newRow("FOR8 with Maya where FOR4 has it") << "odd8" << QByteArray("FOR8" + be32(0x1000) + "Maya" + QByteArray(12, '\1'));
    QTest::newRow("Maya text without FOR") << "words" << QByteArray("Maya Maya Maya Maya Maya");
    // The blank after the slashes is what separates this comment from the header of a scene, which
    // begins with "//Maya ASCII".
    QTest::newRow("C source") << "main.c" << QByteArray("// Maya ASCII is not this\nint main(void) { return 0; }\n");
    // The newline in front moves the header to offset 1, so this row fails if the rule searches a
    // range instead of the start of the file.
    QTest::newRow("header not at the start") << "late" << QByteArray("\n//Maya ASCII 2020 scene\n");
    QTest::newRow("header in other case") << "lower" << QByteArray("//maya ascii 2020 scene\n");
}

void tst_MimeTypes::notScenes()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);

    const QString path = write(fileName, content);
    QVERIFY(!path.isEmpty());
    const QStringList lines = probe({path});
    QCOMPARE(lines.size(), 1);
    const QStringList types = lines.first().split(QLatin1Char('\t'));
    QCOMPARE(types.size(), 3);
    // Looks at the default and the content answer. What the file really is stays open, since that
    // depends on the system's own types.
    for (const QString &type : types.mid(0, 2))
        QVERIFY2(type != ascii && type != binary, qPrintable(lines.first()));
}

// Qt 5.15 and 6.4 take content matches from the last database directory
// alone, so only names are sure to work in the prefix layout.
void tst_MimeTypes::prefixInstallByName_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected");
    QTest::newRow("ascii scene") << "cube.ma" << asciiScene << ascii;
    QTest::newRow("ascii scene, upper-case suffix") << "CUBE.MA" << asciiScene << ascii;
    QTest::newRow("FOR8 scene") << "rig.mb" << form8("Maya") << binary;
}

void tst_MimeTypes::prefixInstallByName()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    const QString path = write(fileName, content);
    QVERIFY(!path.isEmpty());
    const QStringList lines = probe(m_prefixEnv, {path});
    QCOMPARE(lines.size(), 1);
    // Fields 0 and 2 are the default and the name answer; field 1, the content answer, is left
    // unchecked for the reason given above the rows.
    QCOMPARE(lines.first().section(QLatin1Char('\t'), 0, 0), expected);
    QCOMPARE(lines.first().section(QLatin1Char('\t'), 2, 2), expected);
}

void tst_MimeTypes::sharedScenes_data()
{
    QTest::addColumn<QString>("relative");
    QTest::addColumn<QString>("expected");
    QTest::newRow("Maya 2022 ASCII") << "scenes/torus.ma" << ascii;
    QTest::newRow("Maya 2018 ASCII") << "scenes/roots.ma" << ascii;
    QTest::newRow("Maya 2020 binary (FOR8)") << "scenes/binary-2020.mb" << binary;
}

void tst_MimeTypes::sharedScenes()
{
    QFETCH(QString, relative);
    QFETCH(QString, expected);
    const QString path = sharedPath(relative);
    if (path.isEmpty() || !QFile::exists(path))
        QSKIP("the shared scenes are not there (QMAYA_SHARED_DIR unset or without scenes/)");

    // A copy without suffix leaves the content as the only clue.
    const QString bare = write(QStringLiteral("shared-copy"), readFile(path));
    QVERIFY(!bare.isEmpty());
    const QStringList lines = probe({path, bare});
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0), QStringList({expected, expected, expected}).join(QLatin1Char('\t')));
    // Section 0 to 1 takes the first two fields, separator included. The third is left out because
    // the bare name has no suffix to go by.
    QCOMPARE(lines.at(1).section(QLatin1Char('\t'), 0, 1), expected + QLatin1Char('\t') + expected);
}

void tst_MimeTypes::typeDefinitions_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("parents");
    QTest::addColumn<QString>("suffixes");
    QTest::newRow("ascii") << ascii << "text/plain" << "ma";
    QTest::newRow("binary") << binary << "application/octet-stream" << "mb";
}

// With --type the probe prints one line of four fields for a type name: "valid", the parents, the
// suffixes and a description. The description is checked by its beginning alone, so its wording
// may change after "Maya ".
void tst_MimeTypes::typeDefinitions()
{
    QFETCH(QString, type);
    QFETCH(QString, parents);
    QFETCH(QString, suffixes);
    const QStringList lines = probe({QStringLiteral("--type"), type});
    QCOMPARE(lines.size(), 1);
    const QStringList fields = lines.first().split(QLatin1Char('\t'));
    QCOMPARE(fields.size(), 4);
    QCOMPARE(fields.at(0), QStringLiteral("valid"));
    QCOMPARE(fields.at(1), parents);
    QCOMPARE(fields.at(2), suffixes);
    QVERIFY(fields.at(3).startsWith(QLatin1String("Maya ")));
}

// What the plug-in announces and what the package defines are the same
// types, each for the suffix the plug-in reads it under.
void tst_MimeTypes::pluginNamesSameTypes()
{
    const QString module = qEnvironmentVariable("QMAYA_PLUGIN_MODULE");
    QVERIFY2(QFile::exists(module), "QMAYA_PLUGIN_MODULE must name the built module");
    // metaData() reads what is embedded in the file without creating the plug-in object.
    const QJsonObject meta = QPluginLoader(module).metaData().value(QLatin1String("MetaData")).toObject();
    const QJsonArray keys = meta.value(QLatin1String("Keys")).toArray();
    const QJsonArray mimeTypes = meta.value(QLatin1String("MimeTypes")).toArray();
    // Keys and MimeTypes are parallel lists: entry i of one belongs to entry i of the other. The
    // loop at the end of this test depends on their being equally long.
    QCOMPARE(mimeTypes.size(), keys.size());
    QStringList declared;
    for (const QJsonValue &value : mimeTypes)
        declared << value.toString();
    // Order counts in this comparison, so reordering the types in the package or in the plug-in
    // breaks it.
    QCOMPARE(declared, m_packageTypes);

    PluginDir plugins;
    QVERIFY(plugins.isValid());
    QStringList announced;
    for (const QByteArray &name : QImageReader::supportedMimeTypes()) {
        if (m_packageTypes.contains(QString::fromLatin1(name)))
            announced << QString::fromLatin1(name);
    }
    // QImageReader gives its types in an order of its own, so both lists are sorted. Duplicates
    // would still show up as a difference.
    announced.sort();
    QStringList expected = m_packageTypes;
    expected.sort();
    QCOMPARE(announced, expected);

    for (int i = 0; i < keys.size(); ++i) {
        const QString type = mimeTypes.at(i).toString();
        const QByteArray key = keys.at(i).toString().toLatin1();
        QVERIFY2(QImageReader::imageFormatsForMimeType(type.toLatin1()).contains(key), qPrintable(type));
        const QStringList lines = probe({QStringLiteral("--type"), type});
        QCOMPARE(lines.size(), 1);
        // The suffix field is split at commas and searched for the whole key, so "ma" would not be
        // satisfied by a longer suffix that contains it.
        QVERIFY2(lines.first().section(QLatin1Char('\t'), 2, 2).split(QLatin1Char(',')).contains(QString::fromLatin1(key)),
                 qPrintable(lines.first()));
    }
}

// A QCoreApplication is enough for these tests, so they run without a display.
QTEST_GUILESS_MAIN(tst_MimeTypes)
#include "tst_mimetypes.moc"
