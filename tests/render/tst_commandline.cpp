#include "mayascenerenderer.h"

#include <QtTest>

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

    const QStringList fixed{QStringLiteral("-fnc"), QStringLiteral("3"), QStringLiteral("-of"), QStringLiteral("tga"),
                            QStringLiteral("-rd")};
    QTest::newRow("no extra arguments")
        << QString() << QStringLiteral("/tmp/r/") << QStringLiteral("/tmp/r/MayaTemp.a")
        << (QStringList(fixed) << QStringLiteral("/tmp/r/") << QStringLiteral("-im") << QStringLiteral("znTgaImage")
                               << QStringLiteral("/tmp/r/MayaTemp.a"));
    QTest::newRow("spaces and place markers stay whole")
        << QStringLiteral("-r sw") << QStringLiteral("/tmp/my %2 dir/") << QStringLiteral("/tmp/my %2 dir/MayaTemp.%1")
        << (QStringList{QStringLiteral("-r"), QStringLiteral("sw")} << fixed << QStringLiteral("/tmp/my %2 dir/")
                                                                    << QStringLiteral("-im") << QStringLiteral("znTgaImage")
                                                                    << QStringLiteral("/tmp/my %2 dir/MayaTemp.%1"));
    QTest::newRow("quoted group")
        << QStringLiteral("-cam \"front cam\"  -x 64") << QStringLiteral("/r/") << QStringLiteral("/r/s")
        << (QStringList{QStringLiteral("-cam"), QStringLiteral("front cam"), QStringLiteral("-x"), QStringLiteral("64")}
            << fixed << QStringLiteral("/r/") << QStringLiteral("-im") << QStringLiteral("znTgaImage") << QStringLiteral("/r/s"));
}

void tst_CommandLine::argumentVector()
{
    QFETCH(QString, extraArgs);
    QFETCH(QString, renderDir);
    QFETCH(QString, scene);
    QFETCH(QStringList, expected);
    QCOMPARE(MayaSceneRenderer::rendererArguments(extraArgs, renderDir, scene), expected);
}

void tst_CommandLine::nativeCommandLine_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("extraArgs");
    QTest::addColumn<QString>("renderDir");
    QTest::addColumn<QString>("scene");
    QTest::addColumn<QString>("expected");

    QTest::newRow("no extra arguments: two blanks")
        << QStringLiteral("C:/Maya/bin/Render.exe") << QString() << QStringLiteral("C:/Temp/r/")
        << QStringLiteral("C:/Temp/r/MayaTemp.a")
        << QStringLiteral("\"C:/Maya/bin/Render.exe\"  -fnc 3 -of tga -rd \"C:/Temp/r/\" -im znTgaImage \"C:/Temp/r/MayaTemp.a\"");
    QTest::newRow("place markers are never substituted again")
        << QStringLiteral("C:/Program Files/%2/Render.exe") << QStringLiteral("-r sw %1")
        << QStringLiteral("C:/Users/A B/%1/") << QStringLiteral("C:/Users/A B/%1/MayaTemp.%2")
        << QStringLiteral("\"C:/Program Files/%2/Render.exe\" -r sw %1 -fnc 3 -of tga -rd \"C:/Users/A B/%1/\" "
                          "-im znTgaImage \"C:/Users/A B/%1/MayaTemp.%2\"");
}

void tst_CommandLine::nativeCommandLine()
{
    QFETCH(QString, program);
    QFETCH(QString, extraArgs);
    QFETCH(QString, renderDir);
    QFETCH(QString, scene);
    QFETCH(QString, expected);
    QCOMPARE(MayaSceneRenderer::nativeCommandLine(program, extraArgs, renderDir, scene), expected);
}

void tst_CommandLine::picturePath()
{
    QCOMPARE(MayaSceneRenderer::picturePath(QStringLiteral("/tmp/%1 x/")), QStringLiteral("/tmp/%1 x/znTgaImage.1.tga"));
}

QTEST_GUILESS_MAIN(tst_CommandLine)
#include "tst_commandline.moc"
