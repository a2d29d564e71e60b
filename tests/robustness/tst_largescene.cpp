#include "robustness/faultfixture.h"

#include <QFile>
#include <QtTest>

#include <memory>

using namespace FaultFixture;
using namespace TestSupport;

// A scene past every 32-bit size on a sequential device. The bytes are made
// as they are read, so neither the test nor a sound copy holds the scene.
class tst_LargeScene : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void sequentialTwoGigabytes();

private:
    ReadFixture m_fixture;
};

void tst_LargeScene::initTestCase()
{
    QVERIFY2(m_fixture.setUp(), "the plug-in module and a private temporary directory are needed");
}

void tst_LargeScene::cleanup()
{
    QCOMPARE(entries(m_fixture.tmp), QStringList());
}

void tst_LargeScene::sequentialTwoGigabytes()
{
    const qint64 size = (qint64(2) << 30) + 4097;
    const QString record = m_fixture.workPath(QStringLiteral("scene-size"));
    m_fixture.plugins->configure(m_fixture.script(QStringLiteral("measuring"),
        parseArgs + "stat -c %s \"$scene\" > \"" + QFile::encodeName(record) + "\"\n"
        "tail -c 39 \"$scene\" >> \"" + QFile::encodeName(record) + "\"\n"
        "cp \"" + m_fixture.picturePath.toLocal8Bit() + "\" \"" + scriptPicturePath() + "\""));

    GeneratedSceneDevice device(asciiScene, size);
    std::unique_ptr<QImageIOHandler> handler(m_fixture.createHandler(&device));
    QVERIFY(handler);
    QImage image;
    // Too little disk or memory is an acceptable refusal; a cut scene
    // handed to the renderer, or a crash, is not.
    if (!handler->read(&image)) {
        QVERIFY(image.isNull());
        QSKIP("the 2 GB scene was refused, as it may be where the temporary directory lacks the room");
    }
    QCOMPARE(image, m_fixture.picture);
    const QByteArray ending = GeneratedSceneDevice(asciiScene, size).contentAt(size - 39, 39);
    QCOMPARE(readFile(record), QByteArray::number(size) + '\n' + ending);
}

QTEST_GUILESS_MAIN(tst_LargeScene)
#include "tst_largescene.moc"
