/*
 * Runs a thousand scene reads that cycle through good and failing kinds, then checks that open
 * descriptors, temporary files and resident memory have not grown. The set-up installs one
 * renderer script that branches on the scene's second line, so a read chooses what the renderer
 * does through the bytes it feeds in. readOnce() does one read and tells whether it ended as its
 * kind should; the loop only counts wrong outcomes, and all comparisons wait until the last read
 * is over.
 */
#include "robustness/faultfixture.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QtTest>

#include <memory>

#include <unistd.h>

using namespace FaultFixture;
using namespace TestSupport;

#if defined(__SANITIZE_ADDRESS__)
#define QMAYA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang answers through __has_feature. The call needs an #if of its own, since a preprocessor
// without that operator could not parse it in the #elif line.
#define QMAYA_ASAN 1
#endif
#endif

namespace {

int openDescriptors()
{
    // Descriptors appear as links, and those to pipes or sockets point at no file, so QDir lists
    // them only with System. The listing's own descriptor may be counted, but equally before and
    // after.
    return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size();
}

// The second field of statm counts resident pages: 5000 pages of 4096 bytes give 20480000. Returns
// -1 when the figure cannot be had.
qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * sysconf(_SC_PAGESIZE) : -1;
}

// The ways a read is made to fail, and the good reads between them. The
// scene's second line tells the renderer what to do.
enum class ReadKind {
    FromFile, FromBuffer, FromSequentialDevice, FromLargerScene,
    NoPicture, GarbagePicture, RendererKilled, DeviceFailsMidCopy, ClosedDevice, TemporaryDirectoryIsAFile,
    // Must stay last: it is the divisor that turns the loop index into a kind. With ten kinds
    // before it, a thousand reads give each kind a hundred turns.
    KindCount
};

} // namespace

class tst_ReadLeaks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void thousandReadsLeaveNothing();

private:
    bool readOnce(ReadKind kind);

    ReadFixture m_fixture;
    QString m_sceneFile;
    QString m_notADirectory;
};

void tst_ReadLeaks::initTestCase()
{
    QVERIFY2(m_fixture.setUp(), "the plug-in module and a private temporary directory are needed");
    // "fine" matches no branch and falls through to the copy of the good picture. "nothing" exits
    // with success yet leaves no picture, so the exit status alone cannot reveal that failure.
    m_fixture.plugins->configure(m_fixture.script(QStringLiteral("varying"),
        parseArgs + "what=$(sed -n 2p \"$scene\")\n"
        "case $what in\n"
        "nothing) exit 0 ;;\n"
        "garbage) echo garbage > \"" + scriptPicturePath() + "\"; exit 1 ;;\n"
        "killed) kill -9 $$ ;;\n"
        "esac\n"
        "cp \"" + m_fixture.picturePath.toLocal8Bit() + "\" \"" + scriptPicturePath() + "\""));
    m_sceneFile = m_fixture.sceneFile(QStringLiteral("scene.ma"), "//Maya ASCII 2020 scene\nfine\n");
    m_notADirectory = m_fixture.workPath(QStringLiteral("not a directory"));
    QVERIFY(writeFile(m_notADirectory, "x"));
}

// True when the read's outcome is the one its kind calls for.
bool tst_ReadLeaks::readOnce(ReadKind kind)
{
    const auto scene = [](const QByteArray &what) { return "//Maya ASCII 2020 scene\n" + what + '\n'; };
    // False covers a refused read and a wrong picture alike, so the failing kinds simply negate
    // it.
    const auto readThroughHandler = [this](QIODevice *device) {
        std::unique_ptr<QImageIOHandler> handler(m_fixture.createHandler(device));
        QImage image;
        return handler && handler->read(&image) && image == m_fixture.picture;
    };
    switch (kind) {
    case ReadKind::FromFile:
        return QImageReader(m_sceneFile).read() == m_fixture.picture;
    case ReadKind::FromBuffer: {
        QByteArray data = scene("fine");
        QBuffer buffer(&data);
        return buffer.open(QIODevice::ReadOnly) && readThroughHandler(&buffer);
    }
    case ReadKind::FromSequentialDevice: {
        GeneratedSceneDevice device(scene("fine"), 100000);
        return readThroughHandler(&device);
    }
    case ReadKind::FromLargerScene: {
        GeneratedSceneDevice device(scene("fine"), 3 << 20);
        return readThroughHandler(&device);
    }
    case ReadKind::NoPicture:
    case ReadKind::GarbagePicture:
    case ReadKind::RendererKilled: {
        const QByteArray what = kind == ReadKind::NoPicture ? "nothing" : kind == ReadKind::GarbagePicture ? "garbage" : "killed";
        QByteArray data = scene(what);
        QBuffer buffer(&data);
        return buffer.open(QIODevice::ReadOnly) && !readThroughHandler(&buffer);
    }
    case ReadKind::DeviceFailsMidCopy: {
        GeneratedSceneDevice device(scene("fine"), 3 << 20, 2 << 20);
        return !readThroughHandler(&device);
    }
    case ReadKind::ClosedDevice: {
        QByteArray data = scene("fine");
        QBuffer buffer(&data);
        return !readThroughHandler(&buffer);
    }
    case ReadKind::TemporaryDirectoryIsAFile: {
        // TMPDIR belongs to the whole process. The result is kept in a variable so that the old
        // value is back before returning; otherwise the following reads would meet the same
        // obstacle.
        qputenv("TMPDIR", QFile::encodeName(m_notADirectory));
        const bool refused = QImageReader(m_sceneFile).read().isNull();
        qputenv("TMPDIR", QFile::encodeName(m_fixture.tmp));
        return refused;
    }
    case ReadKind::KindCount:
        break;
    }
    return false;
}

void tst_ReadLeaks::thousandReadsLeaveNothing()
{
    // Closed devices make Qt warn on every read; the warnings are expected
    // and would only drown the output.
    QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    const int descriptorsBefore = openDescriptors();
    const QStringList tmpBefore = entries(m_fixture.tmp);
    qint64 residentAfterHundred = 0;
    int wrong = 0;
    for (int i = 0; i < 1000; ++i) {
        if (!readOnce(ReadKind(i % int(ReadKind::KindCount))))
            ++wrong;
        // Index 99 is the hundredth read, after ten full rounds, so one-time allocations and
        // caches are already in the baseline.
        if (i == 99)
            residentAfterHundred = residentBytes();
    }
    const qint64 residentAfter = residentBytes();
    const int descriptorsAfter = openDescriptors();
    // Restored before the report and the checks: the silent handler would swallow qInfo(), and a
    // failing QCOMPARE returns at once and would leave it installed.
    qInstallMessageHandler(previous);

    qInfo("open descriptors: %d before, %d after; resident memory: %lld KiB after 100 reads, %lld KiB after 1000",
          descriptorsBefore, descriptorsAfter, residentAfterHundred / 1024, residentAfter / 1024);
    QCOMPARE(wrong, 0);
    QCOMPARE(descriptorsAfter, descriptorsBefore);
    QCOMPARE(entries(m_fixture.tmp), tmpBefore);
#ifdef QMAYA_ASAN
    QSKIP("resident memory says nothing under AddressSanitizer, which keeps freed memory in quarantine; "
          "its leak checker watches this run instead");
#else
    // 4 MiB over the last 900 reads allows about 4660 bytes a read, room for allocator noise but
    // not for a scene of 3 MiB kept each round.
    QVERIFY2(residentAfter - residentAfterHundred < 4 * 1024 * 1024,
             qPrintable(QStringLiteral("resident memory grew by %1 KiB").arg((residentAfter - residentAfterHundred) / 1024)));
#endif
}

QTEST_GUILESS_MAIN(tst_ReadLeaks)
#include "tst_readleaks.moc"
