#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>


using namespace TestSupport;

// Runs the built converter as a thumbnail host would: a copy of it in a tree
// of the test's own, beside a plug-in directory with its own configuration.
class tst_Scene2Png : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void converts_data();
    void converts();
    void usageErrors_data();
    void usageErrors();
    void readFailures_data();
    void readFailures();
    void writeFailureLeavesNothing();
    void standardOutput();
    void replacesEmptyFile();
    void timeoutEndsRendererGroup();
    void missingTemporaryDirectory();

private:
    struct Run { int status; QByteArray out; QByteArray err; };
    Run run(const QStringList &args, const QString &tmpDir = QString()) const;
    QString program() const { return m_tree.filePath(QStringLiteral("bin/scene2png")); }

    QTemporaryDir m_tree;
    QString m_work;
    QString m_tmp;
    QString m_config;
    QString m_scene;
    QImage m_picture;
};

void tst_Scene2Png::initTestCase()
{
    const QString built = qEnvironmentVariable("QMAYA_BIN_DIR") + QLatin1String("/scene2png");
    const QString module = qEnvironmentVariable("QMAYA_PLUGIN_MODULE");
    QVERIFY2(QFile::exists(built) && QFile::exists(module), "QMAYA_BIN_DIR and QMAYA_PLUGIN_MODULE must name the build");
    QVERIFY(QDir().mkpath(m_tree.filePath(QStringLiteral("bin"))));
    QVERIFY(QDir().mkpath(m_tree.filePath(QStringLiteral("plugins/imageformats"))));
    QVERIFY(QFile::copy(built, program()));
    QVERIFY(QFile::copy(module, m_tree.filePath(QStringLiteral("plugins/imageformats/")) + QFileInfo(module).fileName()));
    m_config = m_tree.filePath(QStringLiteral("plugins/imageformats/mayaconfig.ini"));
    m_work = m_tree.filePath(QStringLiteral("work"));
    m_tmp = m_tree.filePath(QStringLiteral("tmp"));
    QVERIFY(QDir().mkpath(m_work));
    QVERIFY(QDir().mkpath(m_tmp));

    m_picture = QImage(40, 20, QImage::Format_ARGB32);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
            m_picture.setPixel(x, y, qRgba(x * 6, y * 12, 128, 255));
    const QString picture = m_tree.filePath(QStringLiteral("picture.tga"));
    QVERIFY(writeFile(picture, tga32(m_picture)));
    const QString renderer = writeScript(m_tree.filePath(QStringLiteral("renderer")),
        "rd=; prev=; for a in \"$@\"; do [ \"$prev\" = -rd ] && rd=$a; prev=$a; done\n"
        "cp \"" + picture.toLocal8Bit() + "\" \"${rd}znTgaImage.1.tga\"");
    QVERIFY(writeFile(m_config, "<MayaRender>\n" + renderer.toLocal8Bit() + '\n'));
    m_scene = m_work + QLatin1String("/my scene.v2.ma");
    // The scene asks for the picture's size, as a real renderer's picture
    // would follow it: -s keeps the aspect that the scene gives.
    QVERIFY(writeFile(m_scene, "//Maya ASCII 2020 scene\n"
                               "select -ne :defaultResolution;\n\tsetAttr \".w\" 40;\n\tsetAttr \".h\" 20;\n"));
}

void tst_Scene2Png::init()
{
    for (const QString &name : entries(m_work))
        if (!name.endsWith(QLatin1String(".ma")))
            QFile::remove(m_work + QLatin1Char('/') + name);
}

void tst_Scene2Png::cleanup()
{
    QCOMPARE(entries(m_tmp), QStringList());
}

tst_Scene2Png::Run tst_Scene2Png::run(const QStringList &args, const QString &tmpDir) const
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), tmpDir.isEmpty() ? m_tmp : tmpDir);
    env.remove(QStringLiteral("QT_PLUGIN_PATH"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(m_work);
    process.start(program(), args);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return {-1, {}, {}};
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

void tst_Scene2Png::converts_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QSize>("size");

    QTest::newRow("default output name") << QStringList{QStringLiteral("my scene.v2.ma")}
                                         << QStringLiteral("my scene.v2.png") << QSize(40, 20);
    QTest::newRow("OUT argument") << QStringList{QStringLiteral("my scene.v2.ma"), QStringLiteral("a.png")}
                                  << QStringLiteral("a.png") << QSize(40, 20);
    QTest::newRow("-o") << QStringList{QStringLiteral("-o"), QStringLiteral("b.png"), QStringLiteral("my scene.v2.ma")}
                        << QStringLiteral("b.png") << QSize(40, 20);
    QTest::newRow("-s shrinks, aspect kept") << QStringList{QStringLiteral("-s"), QStringLiteral("10"), QStringLiteral("my scene.v2.ma"), QStringLiteral("c.png")}
                                             << QStringLiteral("c.png") << QSize(10, 5);
    QTest::newRow("--size grows") << QStringList{QStringLiteral("--size"), QStringLiteral("80"), QStringLiteral("my scene.v2.ma"), QStringLiteral("d.png")}
                                  << QStringLiteral("d.png") << QSize(80, 40);
    QTest::newRow("file URI") << QStringList{QUrl::fromLocalFile(m_scene).toString(QUrl::FullyEncoded), QStringLiteral("e.png")}
                              << QStringLiteral("e.png") << QSize(40, 20);
    QTest::newRow("with time limit") << QStringList{QStringLiteral("--timeout"), QStringLiteral("30"), QStringLiteral("my scene.v2.ma"), QStringLiteral("f.png")}
                                     << QStringLiteral("f.png") << QSize(40, 20);
}

void tst_Scene2Png::converts()
{
    QFETCH(QStringList, args);
    QFETCH(QString, output);
    QFETCH(QSize, size);

    const Run result = run(args);
    QVERIFY2(result.status == 0, result.err.constData());
    QImage image;
    QVERIFY(image.load(m_work + QLatin1Char('/') + output, "PNG"));
    QCOMPARE(image.size(), size);
    if (size == m_picture.size())
        QCOMPARE(image.convertToFormat(QImage::Format_ARGB32), m_picture);
}

void tst_Scene2Png::usageErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("nothing") << QStringList();
    QTest::newRow("three positionals") << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    QTest::newRow("OUT and -o") << QStringList{QStringLiteral("-o"), QStringLiteral("x.png"), QStringLiteral("a"), QStringLiteral("b")};
    QTest::newRow("size not a number") << QStringList{QStringLiteral("-s"), QStringLiteral("big"), QStringLiteral("a")};
    QTest::newRow("size zero") << QStringList{QStringLiteral("-s"), QStringLiteral("0"), QStringLiteral("a")};
    QTest::newRow("negative timeout") << QStringList{QStringLiteral("--timeout"), QStringLiteral("-1"), QStringLiteral("a")};
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--colour"), QStringLiteral("a")};
}

void tst_Scene2Png::usageErrors()
{
    QFETCH(QStringList, args);
    const Run result = run(args);
    QCOMPARE(result.status, 2);
    QVERIFY(result.err.startsWith("scene2png: "));
    QCOMPARE(entries(m_work), QStringList{QStringLiteral("my scene.v2.ma")});
}

void tst_Scene2Png::readFailures_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("missing file") << QStringLiteral("absent.ma") << QByteArray();
    QTest::newRow("not a picture") << QStringLiteral("notes.txt") << QByteArray("just words\n");
    QTest::newRow("scene without picture") << QStringLiteral("empty.ma") << QByteArray("//Maya ASCII 2020 scene\n");
}

void tst_Scene2Png::readFailures()
{
    QFETCH(QString, input);
    QFETCH(QByteArray, content);
    if (!content.isEmpty()) {
        QVERIFY(writeFile(m_work + QLatin1Char('/') + input, content));
        if (input == QLatin1String("empty.ma"))
            QVERIFY(writeFile(m_config + QLatin1String(".saved"), readFile(m_config))
                    && writeFile(m_config, "<MayaRender>\n/bin/true\n"));
    }
    const Run result = run({input, QStringLiteral("out.png")});
    if (QFile::exists(m_config + QLatin1String(".saved"))) {
        QVERIFY(writeFile(m_config, readFile(m_config + QLatin1String(".saved"))));
        QFile::remove(m_config + QLatin1String(".saved"));
    }
    QFile::remove(m_work + QLatin1Char('/') + input);
    QCOMPARE(result.status, 1);
    QVERIFY2(result.err.startsWith("scene2png: " + input.toLocal8Bit() + ": "), result.err.constData());
    QVERIFY(!QFile::exists(m_work + QLatin1String("/out.png")));
}

void tst_Scene2Png::writeFailureLeavesNothing()
{
    const Run result = run({QStringLiteral("my scene.v2.ma"), QStringLiteral("no/such/dir/out.png")});
    QCOMPARE(result.status, 3);
    QVERIFY(result.err.startsWith("scene2png: no/such/dir/out.png: "));
    QCOMPARE(entries(m_work), QStringList{QStringLiteral("my scene.v2.ma")});
}

void tst_Scene2Png::standardOutput()
{
    const Run result = run({QStringLiteral("my scene.v2.ma"), QStringLiteral("-")});
    QCOMPARE(result.status, 0);
    QImage image;
    QVERIFY(image.loadFromData(result.out, "PNG"));
    QCOMPARE(image.convertToFormat(QImage::Format_ARGB32), m_picture);
    QCOMPARE(entries(m_work), QStringList{QStringLiteral("my scene.v2.ma")});
}

void tst_Scene2Png::replacesEmptyFile()
{
    // Thumbnail hosts create the output file before they start the converter.
    // Tumbler reads the result back through the file it made, so the bytes
    // must land in that very file, not in one renamed over it.
    const QString out = m_work + QLatin1String("/thumb.png");
    QFile hostFile(out);
    QVERIFY(hostFile.open(QIODevice::ReadWrite));
    const Run result = run({QStringLiteral("-s"), QStringLiteral("20"), m_scene, out});
    QCOMPARE(result.status, 0);
    QImage image;
    QVERIFY(image.loadFromData(hostFile.readAll(), "PNG"));
    QCOMPARE(image.size(), QSize(20, 10));
}

// A process that was killed is gone, or a zombie until its parent reaps it.
static bool isRunning(const QByteArray &pid)
{
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(pid)));
    return !stat.isEmpty() && !stat.contains(") Z ");
}

void tst_Scene2Png::timeoutEndsRendererGroup()
{
    const QString pidFile = m_work + QLatin1String("/pids");
    const QString saved = QString::fromLocal8Bit(readFile(m_config));
    const QString slow = writeScript(m_tree.filePath(QStringLiteral("slow")),
        "sleep 300 & echo $! > \"" + pidFile.toLocal8Bit() + "\"; echo $$ >> \"" + pidFile.toLocal8Bit() + "\"; wait");
    QVERIFY(writeFile(m_config, "<MayaRender>\n" + slow.toLocal8Bit() + '\n'));
    const Run result = run({QStringLiteral("--timeout"), QStringLiteral("1"), QStringLiteral("my scene.v2.ma")});
    QVERIFY(writeFile(m_config, saved.toLocal8Bit()));

    QCOMPARE(result.status, 1);
    QVERIFY2(result.err.contains("timed out"), result.err.constData());
    QVERIFY(!QFile::exists(m_work + QLatin1String("/my scene.v2.png")));
    const QList<QByteArray> pids = readFile(pidFile).trimmed().split('\n');
    QCOMPARE(pids.size(), 2);
    for (const QByteArray &pid : pids)
        QTRY_VERIFY(!isRunning(pid));
}

void tst_Scene2Png::missingTemporaryDirectory()
{
    // A sandbox may hide the directory TMPDIR names; the system's own is used.
    const Run result = run({QStringLiteral("my scene.v2.ma"), QStringLiteral("g.png")},
                           m_tree.filePath(QStringLiteral("hidden/tmp")));
    QVERIFY2(result.status == 0, result.err.constData());
    QVERIFY(QFile::exists(m_work + QLatin1String("/g.png")));
}

QTEST_GUILESS_MAIN(tst_Scene2Png)
#include "tst_scene2png.moc"
