/*
 * Pins down how MayaRenderConfig picks the renderer's path and arguments out of a configuration
 * file. Most of it is a table pairing file content with the two expected answers; lookups() writes
 * a row's content to disk and asks for both. The remaining tests cover files that cannot be
 * opened, a file edited between two lookups, and where the configuration is looked for.
 */
#include "config/mayarenderconfig.h"
#include "common/testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using TestSupport::writeFile;

class tst_MayaRenderConfig : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with the one of the same name plus _data: the latter fills the table,
    // and the former runs once for each row.
    void lookups_data();
    void lookups();
    void unreadableFile_data();
    void unreadableFile();
    void editBetweenLookups();
    void staticallyLinkedReadsBesideExecutable();

private:
    // Shared by all the tests, so they use different file names; absent.ini must never be created
    // here, as the "missing" row depends on that.
    QTemporaryDir m_dir;
};

// Combines text after a tag, both comment styles, empty lines and a lower-case tag in one file.
static const QByteArray workedExample =
    "// settings of the scene renderer\n"
    "<MayaRender> where the program lives\n"
    "# full path of the renderer\n"
    "\n"
    "D:\\Apps\\Renderer\\bin\\renderer.exe\n"
    "<mayarenderargs>\n"
    "// extra arguments\n"
    "\n"
    "-first 1 -second 2\n";

void tst_MayaRenderConfig::lookups_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("args");

    const QString examplePath = QStringLiteral("D:\\Apps\\Renderer\\bin\\renderer.exe");
    const QString exampleArgs = QStringLiteral("-first 1 -second 2");
    QByteArray crlf = workedExample;
    // The expected values stay the same as for plain line ends, so a carriage return left on a
    // value fails the row.
    crlf.replace("\n", "\r\n");
    const QByteArray longValue(100000, 'x');

    QTest::newRow("worked example") << workedExample << examplePath << exampleArgs;
    QTest::newRow("worked example, CR LF") << crlf << examplePath << exampleArgs;
    QTest::newRow("no final line end") << QByteArray("<MayaRender>\n/r\n<MayaRenderArgs>\n-a")
                                       << "/r" << "-a";
    // QCOMPARE treats a null and an empty QString as equal, so these rows do not settle which of
    // the two a lookup returns.
    QTest::newRow("empty file") << QByteArray() << QString() << QString();
    QTest::newRow("no tags") << QByteArray("/bin/renderer\n-a b\n") << QString() << QString();
    QTest::newRow("mixed-case tags") << QByteArray("<mAyArEnDeR>\n/r\n<MAYARENDERARGS>\n-a\n")
                                     << "/r" << "-a";
    // A tag counts only at the very start of its line; one blank or tab before it and the section
    // is not found.
    QTest::newRow("blank before tag") << QByteArray(" <MayaRender>\n/r\n\t<MayaRenderArgs>\n-a\n")
                                      << QString() << QString();
    QTest::newRow("value on tag line not taken") << QByteArray("<MayaRender>/a\n/b\n<MayaRenderArgs> -x\n-y\n")
                                                 << "/b" << "-y";
    // The arguments tag is followed by a line that does not start with a dash, and the path tag by
    // nothing, so both answers are empty.
    QTest::newRow("tags as last lines") << QByteArray("<MayaRenderArgs>\n<MayaRender>\n")
                                        << QString() << QString();
    QTest::newRow("only comments after path tag") << QByteArray("<MayaRender>\n# a\n// b\n\n")
                                                  << QString() << QString();
    // Only a truly empty line is skipped: three blanks are already a value, and the /r below them
    // is not reached.
    QTest::newRow("line of blanks is a path") << QByteArray("<MayaRender>\n   \n/r\n") << "   " << QString();
    QTest::newRow("indented comment is a path") << QByteArray("<MayaRender>\n # c\n/r\n") << " # c" << QString();
    QTest::newRow("quotes stay") << QByteArray("<MayaRender>\n\"/opt/my r/r\"\n") << "\"/opt/my r/r\"" << QString();
    QTest::newRow("blanks at both ends stay") << QByteArray("<MayaRender>\n\t/r \n<MayaRenderArgs>\n- a \n")
                                              << "\t/r " << "- a ";
    // The path is the first line after its tag that is neither empty nor a comment, even if it is
    // a tag itself. The same line still opens the arguments section, so one line can serve both
    // lookups.
    QTest::newRow("path tag then args tag") << QByteArray("<MayaRender>\n<MayaRenderArgs>\n-a\n")
                                            << "<MayaRenderArgs>" << "-a";
    QTest::newRow("two path tags") << QByteArray("<MayaRender>\n<MayaRender> second\n/r\n")
                                   << "<MayaRender> second" << QString();
    QTest::newRow("dash line is a path") << QByteArray("<MayaRender>\n# c\n-x\n") << "-x" << QString();
    // Dash lines above the arguments tag do not count: -early is passed over and -late taken.
    QTest::newRow("dash before args tag") << QByteArray("-early\n<MayaRenderArgs>\n-late\n")
                                          << QString() << "-late";
    QTest::newRow("lines before tag never values") << QByteArray("/early\n<MayaRender>\n/late\n")
                                                   << "/late" << QString();
    // The search for arguments does not stop at another tag. " -a" fails because its first
    // character is a blank, and the search runs on through the path section to -b.
    QTest::newRow("indented dash skipped, later one past sections taken")
        << QByteArray("<MayaRenderArgs>\n -a\n<MayaRender>\n/r\n-b\n") << "/r" << "-b";
    // Comment marks matter at the start of a line; further along they belong to the value, so "-c
    // # d // e" comes back whole.
    QTest::newRow("comment with dash skipped, dash with hash whole")
        << QByteArray("<MayaRenderArgs>\n# -a\n// -b\n-c # d // e\n") << QString() << "-c # d // e";
    QTest::newRow("args tag without dash line") << QByteArray("<MayaRenderArgs>\na\n\nb\n") << QString() << QString();
    QTest::newRow("args section first") << QByteArray("<MayaRenderArgs>\n-a\n<MayaRender>\n/r\n") << "/r" << "-a";
    // Each expected value has 100001 characters, which a reader with a shorter line limit would
    // cut or split.
    QTest::newRow("long value line") << QByteArray("<MayaRender>\n/" + longValue + "\n<MayaRenderArgs>\n-" + longValue + "\n")
                                     << QString(QLatin1Char('/') + QString::fromLatin1(longValue))
                                     << QString(QLatin1Char('-') + QString::fromLatin1(longValue));
}

void tst_MayaRenderConfig::lookups()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, path);
    QFETCH(QString, args);

    const QString file = m_dir.filePath(QStringLiteral("mayaconfig.ini"));
    QVERIFY(writeFile(file, content));
    QCOMPARE(MayaRenderConfig::renderPathIn(file), path);
    QCOMPARE(MayaRenderConfig::renderArgsIn(file), args);
}

void tst_MayaRenderConfig::unreadableFile_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("missing") << m_dir.filePath(QStringLiteral("absent.ini"));
    // Opening a directory as a file fails even for root, whereas a file with its read permission
    // removed would still open there.
    QTest::newRow("directory") << m_dir.path();
    QTest::newRow("empty name") << QString();
}

void tst_MayaRenderConfig::unreadableFile()
{
    QFETCH(QString, file);
    QVERIFY(MayaRenderConfig::renderPathIn(file).isEmpty());
    QVERIFY(MayaRenderConfig::renderArgsIn(file).isEmpty());
}

void tst_MayaRenderConfig::editBetweenLookups()
{
    const QString file = m_dir.filePath(QStringLiteral("edited.ini"));
    QVERIFY(writeFile(file, "<MayaRender>\n/first\n<MayaRenderArgs>\n-one\n"));
    QCOMPARE(MayaRenderConfig::renderPathIn(file), QStringLiteral("/first"));
    QCOMPARE(MayaRenderConfig::renderArgsIn(file), QStringLiteral("-one"));
    // Same file name, new content: a value remembered from the first lookups would show up here as
    // /first or -one.
    QVERIFY(writeFile(file, "<MayaRender>\n/second\n<MayaRenderArgs>\n-two\n"));
    QCOMPARE(MayaRenderConfig::renderPathIn(file), QStringLiteral("/second"));
    QCOMPARE(MayaRenderConfig::renderArgsIn(file), QStringLiteral("-two"));
}

void tst_MayaRenderConfig::staticallyLinkedReadsBesideExecutable()
{
    // Linked into a program, the configuration belongs to that program's
    // directory, never to wherever it was started from.
    const QString expected = QCoreApplication::applicationDirPath() + QLatin1String("/mayaconfig.ini");
    const QString before = QDir::currentPath();
    // Moving away from the starting directory exposes a path that was built from the current one.
    QVERIFY(QDir::setCurrent(m_dir.path()));
    const QString found = MayaRenderConfig::configFilePath();
    // Restored before the comparison, because a failing QCOMPARE returns at once and would leave
    // later tests in the wrong directory.
    QDir::setCurrent(before);
    QCOMPARE(QFileInfo(found).absoluteFilePath(), QFileInfo(expected).absoluteFilePath());
}

// Creates a QCoreApplication, which applicationDirPath() needs, without requiring a display.
QTEST_GUILESS_MAIN(tst_MayaRenderConfig)
#include "tst_mayarenderconfig.moc"
