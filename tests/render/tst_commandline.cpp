/*
 * Compares the strings that MayaSceneRenderer builds for starting a renderer and for finding its
 * picture; no process is run. The same parts, extra arguments, fixed flags, render directory,
 * image name and scene, are checked once as a list of arguments and once as a single quoted
 * command line. Expected values are put together from the QMayaFormats constants, so the tests pin
 * order and quoting rather than the spelling of the flags.
 */
#include "render/mayascenerenderer.h"
#include "formats/rendercontract.h"

#include <QtTest>

namespace
{

QString contract(const char *text)
{
    return QString::fromLatin1(text);
}

// "-fnc 3 -of tga -rd", the fixed arguments before the render directory.
QStringList fixedArguments()
{
    using namespace QMayaFormats;
    // The render directory flag has to stay last, because the expected lists put the directory
    // right after it.
    return {contract(NamingConventionFlag), contract(NamingConventionArgument), contract(FormatFlag),
            contract(PictureFormat), contract(RenderDirectoryFlag)};
}

} // namespace

class tst_CommandLine : public QObject
{
    Q_OBJECT

private slots:
    void argumentVector_data();
    void argumentVector();
    void nativeCommandLine_data();
    void nativeCommandLine();
    void picturePath();
};

void tst_CommandLine::argumentVector_data()
{
    QTest::addColumn<QString>("extraArgs");
    QTest::addColumn<QString>("renderDir");
    QTest::addColumn<QString>("scene");
    QTest::addColumn<QStringList>("expected");

    const QStringList fixed = fixedArguments();
    const QString im = contract(QMayaFormats::ImageNameFlag);
    const QString name = contract(QMayaFormats::PictureBaseName);
    // Nine arguments come out: the five fixed ones, the directory, the image name flag with its
    // value, and the scene last.
    QTest::newRow("no extra arguments")
        << QString() << QStringLiteral("/tmp/r/") << QStringLiteral("/tmp/r/MayaTemp.a")
        << (QStringList(fixed) << QStringLiteral("/tmp/r/") << im << name
                               << QStringLiteral("/tmp/r/MayaTemp.a"));
    // Paths holding %1 and %2 would be altered if the list were built with chained QString::arg()
    // calls.
    QTest::newRow("spaces and place markers stay whole")
        << QStringLiteral("-r sw") << QStringLiteral("/tmp/my %2 dir/") << QStringLiteral("/tmp/my %2 dir/MayaTemp.%1")
        << (QStringList{QStringLiteral("-r"), QStringLiteral("sw")} << fixed << QStringLiteral("/tmp/my %2 dir/")
                                                                    << im << name
                                                                    << QStringLiteral("/tmp/my %2 dir/MayaTemp.%1"));
    // The doubled blank between the two groups must not produce an empty argument.
    QTest::newRow("quoted group")
        << QStringLiteral("-cam \"front cam\"  -x 64") << QStringLiteral("/r/") << QStringLiteral("/r/s")
        << (QStringList{QStringLiteral("-cam"), QStringLiteral("front cam"), QStringLiteral("-x"), QStringLiteral("64")}
            << fixed << QStringLiteral("/r/") << im << name << QStringLiteral("/r/s"));
}

void tst_CommandLine::argumentVector()
{
    QFETCH(QString, extraArgs);
    QFETCH(QString, renderDir);
    QFETCH(QString, scene);
    QFETCH(QStringList, expected);
    // splitCommand() takes the quotes off and groups the words, so the function under test
    // receives ready arguments and adds its own after them.
    QCOMPARE(MayaSceneRenderer::rendererArguments(QProcess::splitCommand(extraArgs), renderDir, scene), expected);
}

void tst_CommandLine::nativeCommandLine_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("extraArgs");
    QTest::addColumn<QString>("renderDir");
    QTest::addColumn<QString>("scene");
    QTest::addColumn<QString>("expected");

    const QString fixed = fixedArguments().join(QLatin1Char(' '));
    const QString im = contract(QMayaFormats::ImageNameFlag) + QLatin1Char(' ') + contract(QMayaFormats::PictureBaseName);
    // The program, the directory and the scene are quoted even without blanks in them; the fixed
    // flags are not. An empty argument list still leaves its two separating blanks.
    QTest::newRow("no extra arguments: two blanks")
        << QStringLiteral("C:/Maya/bin/Render.exe") << QStringList() << QStringLiteral("C:/Temp/r/")
        << QStringLiteral("C:/Temp/r/MayaTemp.a")
        << QStringLiteral("\"C:/Maya/bin/Render.exe\"  ") + fixed + QStringLiteral(" \"C:/Temp/r/\" ") + im
               + QStringLiteral(" \"C:/Temp/r/MayaTemp.a\"");
    QTest::newRow("place markers are never substituted again")
        << QStringLiteral("C:/Program Files/%2/Render.exe") << QStringList{QStringLiteral("-r"), QStringLiteral("sw"), QStringLiteral("%1")}
        << QStringLiteral("C:/Users/A B/%1/") << QStringLiteral("C:/Users/A B/%1/MayaTemp.%2")
        << QStringLiteral("\"C:/Program Files/%2/Render.exe\" -r sw %1 ") + fixed + QStringLiteral(" \"C:/Users/A B/%1/\" ")
               + im + QStringLiteral(" \"C:/Users/A B/%1/MayaTemp.%2\"");
    // Each argument comes back whole from the Microsoft C runtime's split.
    QTest::newRow("argument with blanks quoted")
        << QStringLiteral("C:/R.exe") << QStringList{QStringLiteral("-cam"), QStringLiteral("front cam"), QStringLiteral("-x"), QStringLiteral("64")}
        << QStringLiteral("C:/r/") << QStringLiteral("C:/r/s")
        << QStringLiteral("\"C:/R.exe\" -cam \"front cam\" -x 64 ") + fixed + QStringLiteral(" \"C:/r/\" ") + im
               + QStringLiteral(" \"C:/r/s\"");
    QTest::newRow("quotes, backslashes and empty arguments")
        << QStringLiteral("C:/R.exe")
        << QStringList{QStringLiteral("say \"hi\""), QStringLiteral("C:\\a b\\"), QString(), QStringLiteral("a\\b")}
        << QStringLiteral("C:/r/") << QStringLiteral("C:/r/s")
        << QStringLiteral("\"C:/R.exe\" \"say \\\"hi\\\"\" \"C:\\a b\\\\\" \"\" a\\b ") + fixed
               + QStringLiteral(" \"C:/r/\" ") + im + QStringLiteral(" \"C:/r/s\"");
}

void tst_CommandLine::nativeCommandLine()
{
    QFETCH(QString, program);
    QFETCH(QStringList, extraArgs);
    QFETCH(QString, renderDir);
    QFETCH(QString, scene);
    QFETCH(QString, expected);
    QCOMPARE(MayaSceneRenderer::nativeCommandLine(program, extraArgs, renderDir, scene), expected);
}

void tst_CommandLine::picturePath()
{
    // The name is appended to the directory as it stands, so the caller has to pass the trailing
    // slash.
    QCOMPARE(MayaSceneRenderer::picturePath(QStringLiteral("/tmp/%1 x/")),
             QStringLiteral("/tmp/%1 x/") + contract(QMayaFormats::PictureName));
}

QTEST_GUILESS_MAIN(tst_CommandLine)
#include "tst_commandline.moc"
