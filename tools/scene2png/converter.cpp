#include "converter.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QSaveFile>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

QString localPath(const QString &input)
{
    if (input.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        return QUrl(input).toLocalFile();
    return input;
}

static QImage scaledToLongestEdge(const QImage &image, int size)
{
    if (size <= 0 || qMax(image.width(), image.height()) == size)
        return image;
    const QSize target = image.size().scaled(size, size, Qt::KeepAspectRatio);
    return image.scaled(target.expandedTo(QSize(1, 1)), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Asks the reader for the thumbnail itself, so that a scene is rendered at
// thumbnail size; pictures of unknown size are scaled after reading.
static void askForLongestEdge(QImageReader &reader, int size)
{
    if (size <= 0)
        return;
    const QSize full = reader.size();
    if (full.isEmpty())
        return;
    reader.setScaledSize(full.scaled(size, size, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
}

// The Maya plug-in says why a read failed in its logging category; that
// reason is caught while the read runs and beats Qt's generic one.
static QString *caughtReason = nullptr;
static QtMessageHandler previousHandler = nullptr;

static void catchReason(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (caughtReason && type == QtWarningMsg && context.category
        && qstrcmp(context.category, "qmaya.imageformat") == 0) {
        *caughtReason = message;
        return;
    }
    if (previousHandler)
        previousHandler(type, context, message);
    else
        fprintf(stderr, "%s\n", qPrintable(message));
}

static QImage readWithReason(QImageReader &reader, QString *reason)
{
    QString caught;
    caughtReason = &caught;
    previousHandler = qInstallMessageHandler(catchReason);
    const QImage image = reader.read();
    qInstallMessageHandler(previousHandler);
    caughtReason = nullptr;
    if (image.isNull())
        *reason = caught.isEmpty() ? reader.errorString() : caught;
    return image;
}

// The program's own plug-in directory, installed or in the build tree, so
// that it opens scenes wherever it is installed.
static void addOwnPluginPaths()
{
    const QString bin = QCoreApplication::applicationDirPath();
    for (const QString &relative : {QStringLiteral(QMAYA_PLUGINS_FROM_BIN), QStringLiteral("../plugins")}) {
        const QString dir = QDir::cleanPath(bin + QLatin1Char('/') + relative);
        if (QFileInfo(dir + QLatin1String("/imageformats")).isDir())
            QCoreApplication::addLibraryPath(dir);
    }
}

Conversion convertToPng(const ConvertOptions &options)
{
    addOwnPluginPaths();
    Conversion result;
    QImageReader reader(localPath(options.input));
    askForLongestEdge(reader, options.size);
    QImage image = readWithReason(reader, &result.reason);
    if (image.isNull()) {
        result.status = ExitReadFailed;
        return result;
    }
    image = scaledToLongestEdge(image, options.size);

    QBuffer buffer(&result.png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) {
        result.status = ExitWriteFailed;
        result.reason = QStringLiteral("cannot encode the picture as PNG");
        result.png.clear();
    }
    return result;
}

bool writeOutput(const QString &output, const QByteArray &png, QString *reason)
{
    if (output == QLatin1String("-")) {
        QFile out;
        if (out.open(stdout, QIODevice::WriteOnly) && out.write(png) == png.size() && out.flush())
            return true;
        *reason = out.errorString();
        return false;
    }
    // Thumbnail hosts hand over an empty file they made, and tumbler reads
    // the picture back through the descriptor it still holds on that file:
    // the bytes must go into that very file, which nobody reads before we end.
    const QFileInfo existing(output);
    if (existing.isFile() && existing.size() == 0) {
        QFile file(output);
        if (file.open(QIODevice::WriteOnly) && file.write(png) == png.size() && file.flush())
            return true;
        *reason = file.errorString();
        file.resize(0);
        return false;
    }
    QSaveFile file(output);
    if (file.open(QIODevice::WriteOnly) && file.write(png) == png.size() && file.commit())
        return true;
    *reason = file.errorString();
    return false;
}

namespace {

// The child's answer on the pipe: one status byte, then the PNG on success
// or the reason (UTF-8) on failure.
bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

[[noreturn]] void runChild(const ConvertOptions &options, int fd, const QByteArray &tempDir)
{
    setpgid(0, 0);
    setenv("TMPDIR", tempDir.constData(), 1);
    int argc = 1;
    char name[] = "scene2png";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    const Conversion result = convertToPng(options);
    const char status = char(result.status);
    const QByteArray payload = result.status == ExitOk ? result.png : result.reason.toUtf8();
    const bool sent = writeAll(fd, &status, 1) && writeAll(fd, payload.constData(), size_t(payload.size()));
    ::close(fd);
    _exit(sent ? 0 : 1);
}

qint64 millisecondsLeft(const timespec &deadline)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(deadline.tv_sec - now.tv_sec) * 1000 + (deadline.tv_nsec - now.tv_nsec) / 1000000;
}

// Reads the child's answer until it closes the pipe or the time is up.
bool readAnswer(int fd, const timespec &deadline, QByteArray *answer)
{
    char chunk[65536];
    for (;;) {
        const qint64 left = millisecondsLeft(deadline);
        if (left <= 0)
            return false;
        pollfd p = {fd, POLLIN, 0};
        const int ready = poll(&p, 1, int(qMin<qint64>(left, 60000)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            continue;
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return true;
        answer->append(chunk, int(n));
    }
}

} // namespace

Conversion convertToPngWithin(const ConvertOptions &options)
{
    Conversion result;
    result.status = ExitReadFailed;

    QByteArray tempDir = QFile::encodeName(QDir::tempPath()) + "/scene2png-XXXXXX";
    int pipeFds[2];
    if (!mkdtemp(tempDir.data()) || pipe(pipeFds) != 0) {
        result.reason = QString::fromLocal8Bit(strerror(errno));
        return result;
    }

    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += options.timeoutSeconds;

    const pid_t child = fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        runChild(options, pipeFds[1], tempDir);
    }
    ::close(pipeFds[1]);
    QByteArray answer;
    bool finished = false;
    if (child > 0) {
        setpgid(child, child);
        finished = readAnswer(pipeFds[0], deadline, &answer);
        if (!finished)
            kill(-child, SIGKILL);
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    ::close(pipeFds[0]);
    QDir(QFile::decodeName(tempDir)).removeRecursively();

    if (child < 0) {
        result.reason = QStringLiteral("cannot start the conversion");
    } else if (!finished) {
        result.reason = QStringLiteral("timed out after %1 s").arg(options.timeoutSeconds);
    } else if (answer.isEmpty()) {
        result.reason = QStringLiteral("the conversion ended without an answer");
    } else {
        result.status = ExitStatus(answer.at(0));
        if (result.status == ExitOk)
            result.png = answer.mid(1);
        else
            result.reason = QString::fromUtf8(answer.mid(1));
    }
    return result;
}
