#include "scene2png/converter.h"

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
#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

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

TimeLimit::TimeLimit(int seconds)
    : seconds(seconds),
      deadline(seconds > 0 ? QDeadlineTimer(qint64(seconds) * 1000) : QDeadlineTimer(QDeadlineTimer::Forever))
{
}

QString TimeLimit::timedOutReason() const
{
    return QStringLiteral("timed out after %1 s").arg(seconds);
}

Conversion convertToPng(const ConvertOptions &options, QFile *input)
{
    addOwnPluginPaths();
    Conversion result;
    // A device opened by descriptor has no name for QImageReader to take
    // the suffix from; it is tried first as it would be for a file name.
    QImageReader reader(input, QFileInfo(localPath(options.input)).suffix().toLower().toLatin1());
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

#ifdef Q_OS_WIN
static bool fileIdentity(const QString &path, BY_HANDLE_FILE_INFORMATION *identity)
{
    const HANDLE handle = CreateFileW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16()), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    const bool known = GetFileInformationByHandle(handle, identity);
    CloseHandle(handle);
    return known;
}

bool openInput(const QString &input, QFile *file, QString *reason)
{
    const QString path = localPath(input);
    if (QFileInfo(path).isDir()) {
        *reason = QStringLiteral("is a directory");
        return false;
    }
    file->setFileName(path);
    if (file->open(QIODevice::ReadOnly))
        return true;
    *reason = file->errorString();
    return false;
}

bool isOutputTheInput(const QFile &input, const QString &output)
{
    BY_HANDLE_FILE_INFORMATION a, b;
    return fileIdentity(input.fileName(), &a) && fileIdentity(output, &b)
        && a.dwVolumeSerialNumber == b.dwVolumeSerialNumber
        && a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}
#else
static QString fileTypeName(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("a directory");
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISCHR(mode))
        return QStringLiteral("a character device");
    if (S_ISBLK(mode))
        return QStringLiteral("a block device");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return QStringLiteral("an unknown kind of file");
}

bool openInput(const QString &input, QFile *file, QString *reason)
{
    // Non-blocking, so that a FIFO without a writer is refused at once
    // rather than waited for; a regular file reads the same either way.
    const int fd = ::open(QFile::encodeName(localPath(input)).constData(),
                          O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *reason = QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    // Anything else may never end or never begin: a device, a FIFO.
    struct stat status;
    QString problem;
    if (::fstat(fd, &status) != 0)
        problem = QString::fromLocal8Bit(strerror(errno));
    else if (S_ISDIR(status.st_mode))
        problem = QStringLiteral("is a directory");
    else if (!S_ISREG(status.st_mode))
        problem = QStringLiteral("is %1, not a regular file").arg(fileTypeName(status.st_mode));
    else if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        problem = file->errorString();
    else
        return true;
    ::close(fd);
    *reason = problem;
    return false;
}

bool isOutputTheInput(const QFile &input, const QString &output)
{
    struct stat a, b;
    return ::fstat(input.handle(), &a) == 0
        && ::stat(QFile::encodeName(output).constData(), &b) == 0
        && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
#endif

static bool writeToStandardOutput(const QByteArray &png, const TimeLimit &limit, QString *reason);
static bool writeIntoSpecialFile(const QString &output, const QByteArray &png, const TimeLimit &limit,
                                 QString *reason);
static void failWritesWithReasons();

// Unbuffered, and the rest written again after a short write: QFile takes
// a write that stops at a full disk or the file size limit for a success of
// fewer bytes, without a reason, and the next write gives one.
static bool writeWhole(QFileDevice *file, const QByteArray &data)
{
    for (qint64 done = 0; done < data.size();) {
        const qint64 n = file->write(data.constData() + done, data.size() - done);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

bool writeOutput(const QString &output, const QByteArray &png, const TimeLimit &limit, QString *reason)
{
    failWritesWithReasons();
    if (output == QLatin1String("-"))
        return writeToStandardOutput(png, limit, reason);
    // The atomic save would rename a regular file over a device or a FIFO;
    // those are written into, as cp does.
    const QFileInfo target(output);
    if (target.exists() && !target.isFile())
        return writeIntoSpecialFile(output, png, limit, reason);
    // Thumbnail hosts hand over an empty file they made, and tumbler reads
    // the picture back through the descriptor it still holds on that file:
    // the bytes must go into that very file, which nobody reads before we end.
    const QFileInfo existing(output);
    if (existing.isFile() && existing.size() == 0) {
        QFile file(output);
        if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && writeWhole(&file, png))
            return true;
        *reason = file.errorString();
        file.resize(0);
        return false;
    }
    QSaveFile file(output);
    if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && writeWhole(&file, png) && file.commit())
        return true;
    *reason = file.errorString();
    return false;
}

#ifdef Q_OS_WIN
static bool writeToStandardOutput(const QByteArray &png, const TimeLimit &, QString *reason)
{
    QFile out;
    if (out.open(stdout, QIODevice::WriteOnly) && writeWhole(&out, png) && out.flush())
        return true;
    *reason = out.errorString();
    return false;
}

static bool writeIntoSpecialFile(const QString &, const QByteArray &, const TimeLimit &, QString *reason)
{
    *reason = QStringLiteral("not a regular file");
    return false;
}

static void failWritesWithReasons()
{
}
#else
namespace {

// Writes everything, waiting for the descriptor no longer than the
// deadline; false with errno set, ETIMEDOUT when the time is up. A
// descriptor shared with others (standard output) must stay blocking, so
// each write after poll's answer is at most PIPE_BUF bytes, which a pipe
// with room takes without waiting.
bool writeAll(int fd, const char *data, size_t size, const QDeadlineTimer &deadline = QDeadlineTimer::Forever)
{
    while (size > 0) {
        const qint64 left = deadline.remainingTime();
        if (left == 0) {
            errno = ETIMEDOUT;
            return false;
        }
        pollfd p = {fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, left < 0 ? -1 : int(qMin<qint64>(left, 60000)));
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready <= 0)
            continue;
        const ssize_t n = ::write(fd, data, qMin(size, size_t(PIPE_BUF)));
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

QString writeFailure(int error, const TimeLimit &limit)
{
    if (error == ETIMEDOUT)
        return limit.timedOutReason();
    if (error == EPIPE)
        return QStringLiteral("the reading process went away before the end (%1)")
            .arg(QString::fromLocal8Bit(strerror(error)));
    return QString::fromLocal8Bit(strerror(error));
}

bool isWritableSpecialFile(mode_t mode)
{
    return S_ISCHR(mode) || S_ISFIFO(mode);
}

QString specialFileProblem(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("is a directory");
    return QStringLiteral("is %1, neither a regular file nor a character device nor a FIFO").arg(fileTypeName(mode));
}

} // namespace

// Past the file size limit, into a pipe whose reader went: both end the
// program without a word by default, where a reason is due.
static void failWritesWithReasons()
{
    ::signal(SIGXFSZ, SIG_IGN);
    ::signal(SIGPIPE, SIG_IGN);
}

static bool writeToStandardOutput(const QByteArray &png, const TimeLimit &limit, QString *reason)
{
    fflush(stdout);
    if (writeAll(STDOUT_FILENO, png.constData(), size_t(png.size()), limit.deadline))
        return true;
    *reason = writeFailure(errno, limit);
    return false;
}

static bool writeIntoSpecialFile(const QString &output, const QByteArray &png, const TimeLimit &limit,
                                 QString *reason)
{
    const QByteArray name = QFile::encodeName(output);
    struct stat status;
    if (::stat(name.constData(), &status) != 0) {
        *reason = QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    if (!isWritableSpecialFile(status.st_mode)) {
        *reason = specialFileProblem(status.st_mode);
        return false;
    }
    // Non-blocking, so that a FIFO nobody reads fails at once rather than
    // waiting for a reader that may never come. Never created nor truncated.
    // A reader that is there takes the bytes at its own pace, within the
    // time limit.
    const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *reason = errno == ENXIO ? QStringLiteral("no process reads this FIFO")
                                 : QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    bool written = false;
    if (::fstat(fd, &status) != 0 || !isWritableSpecialFile(status.st_mode)) {
        *reason = QStringLiteral("replaced while being opened");
    } else {
        written = writeAll(fd, png.constData(), size_t(png.size()), limit.deadline);
        if (!written)
            *reason = writeFailure(errno, limit);
    }
    ::close(fd);
    return written;
}

namespace {

// Both ends close on exec: a renderer, or a helper it leaves running, that
// held the pipe would keep the parent waiting long after the answer.
bool openPipe(int fds[2], int flags)
{
#if defined(Q_OS_LINUX) || defined(Q_OS_FREEBSD) || defined(Q_OS_NETBSD) || defined(Q_OS_OPENBSD)
    return ::pipe2(fds, O_CLOEXEC | flags) == 0;
#else
    if (::pipe(fds) != 0)
        return false;
    for (int i = 0; i < 2; ++i) {
        ::fcntl(fds[i], F_SETFD, FD_CLOEXEC);
        ::fcntl(fds[i], F_SETFL, ::fcntl(fds[i], F_GETFL) | flags);
    }
    return true;
#endif
}

// A stop request (SIGTERM, SIGINT, SIGHUP) is noted and wakes the parent's
// wait through a pipe of its own; the parent then ends the child's group,
// removes the temporary directory and ends by the same signal. Signals the
// host set to be ignored stay ignored.
const int stopSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int stopSignalCount = int(sizeof stopSignals / sizeof *stopSignals);
struct sigaction previousActions[stopSignalCount];
int stopPipe[2] = {-1, -1};
volatile sig_atomic_t stopSignal = 0;

void noteStopSignal(int signal)
{
    const int savedErrno = errno;
    stopSignal = signal;
    const char byte = 0;
    if (::write(stopPipe[1], &byte, 1) < 0) {
        // Full: the parent is woken already.
    }
    errno = savedErrno;
}

sigset_t previousMask;

void blockStopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal : stopSignals)
        sigaddset(&set, signal);
    sigprocmask(SIG_BLOCK, &set, &previousMask);
}

void unblockStopSignals()
{
    sigprocmask(SIG_SETMASK, &previousMask, nullptr);
}

bool catchStopSignals()
{
    if (!openPipe(stopPipe, O_NONBLOCK))
        return false;
    struct sigaction action = {};
    action.sa_handler = noteStopSignal;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < stopSignalCount; ++i) {
        sigaction(stopSignals[i], nullptr, &previousActions[i]);
        if (previousActions[i].sa_handler != SIG_IGN)
            sigaction(stopSignals[i], &action, nullptr);
    }
    return true;
}

// The host's own handling again, in the child before Qt starts.
void restoreStopSignals()
{
    for (int i = 0; i < stopSignalCount; ++i)
        sigaction(stopSignals[i], &previousActions[i], nullptr);
    ::close(stopPipe[0]);
    ::close(stopPipe[1]);
    stopPipe[0] = stopPipe[1] = -1;
}

// Ends the process by a stop signal noted during the conversion, once
// nothing of it is left.
void endIfStopped()
{
    const int signal = stopSignal;
    if (signal == 0)
        return;
    ::signal(signal, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
}

#ifdef Q_OS_LINUX
// The child is killed as soon as the parent is gone, however it went; a
// parent gone before the request would never send the signal.
void endWithParent(pid_t parent)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent)
        ::_exit(1);
}
#endif

[[noreturn]] void runChild(const ConvertOptions &options, QFile *input, int fd, const QByteArray &tempDir,
                          pid_t parent)
{
    setpgid(0, 0);
#ifdef Q_OS_LINUX
    endWithParent(parent);
#else
    Q_UNUSED(parent);
#endif
    restoreStopSignals();
    unblockStopSignals();
    setenv("TMPDIR", tempDir.constData(), 1);
    int argc = 1;
    char name[] = "scene2png";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    const Conversion result = convertToPng(options, input);
    // The answer on the pipe: one status byte, then the PNG on success or
    // the reason (UTF-8) on failure.
    const char status = char(result.status);
    const QByteArray payload = result.status == ExitOk ? result.png : result.reason.toUtf8();
    const bool sent = writeAll(fd, &status, 1) && writeAll(fd, payload.constData(), size_t(payload.size()));
    ::close(fd);
    _exit(sent ? 0 : 1);
}

enum class Outcome { Answered, TimedOut, Stopped };

// Reads the child's answer until it closes the pipe, the time is up or a
// stop signal comes.
Outcome readAnswer(int fd, const QDeadlineTimer &deadline, QByteArray *answer)
{
    char chunk[65536];
    for (;;) {
        if (stopSignal != 0)
            return Outcome::Stopped;
        const qint64 left = deadline.remainingTime();
        if (left == 0)
            return Outcome::TimedOut;
        const int wait = left < 0 ? -1 : int(qMin<qint64>(left, 60000));
        pollfd p[2] = {{fd, POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
        const int ready = poll(p, 2, wait);
        if (ready <= 0 || p[0].revents == 0)
            continue;
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return Outcome::Answered;
        answer->append(chunk, int(n));
    }
}

// Why the child gave no answer to go by, from its wait status: one ended
// by a signal may have sent part of a picture.
QString childFailure(int status)
{
    if (WIFSIGNALED(status))
        return QStringLiteral("the conversion was ended by signal %1 (%2)")
            .arg(WTERMSIG(status))
            .arg(QString::fromLocal8Bit(strsignal(WTERMSIG(status))));
    return QStringLiteral("the conversion ended without an answer");
}

} // namespace

Conversion convertToPngWithin(const ConvertOptions &options, QFile *input, const TimeLimit &limit)
{
    Conversion result;
    result.status = ExitReadFailed;

    QByteArray tempDir = QFile::encodeName(QDir::tempPath()) + "/scene2png-XXXXXX";
    int pipeFds[2];
    if (!catchStopSignals()) {
        result.reason = QString::fromLocal8Bit(strerror(errno));
        return result;
    }
    if (!mkdtemp(tempDir.data()) || !openPipe(pipeFds, 0)) {
        result.reason = QString::fromLocal8Bit(strerror(errno));
        ::rmdir(tempDir.constData());
        restoreStopSignals();
        endIfStopped();
        return result;
    }

    // Stop signals wait until the child has given up the parent's handling.
    const pid_t parent = getpid();
    blockStopSignals();
    const pid_t child = fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        runChild(options, input, pipeFds[1], tempDir, parent);
    }
    unblockStopSignals();
    ::close(pipeFds[1]);
    QByteArray answer;
    bool finished = false;
    int status = 0;
    if (child > 0) {
        setpgid(child, child);
        const Outcome outcome = readAnswer(pipeFds[0], limit.deadline, &answer);
        finished = outcome == Outcome::Answered;
        if (!finished)
            kill(-child, SIGKILL);
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    ::close(pipeFds[0]);
    QDir(QFile::decodeName(tempDir)).removeRecursively();
    restoreStopSignals();
    endIfStopped();

    if (child < 0) {
        result.reason = QStringLiteral("cannot start the conversion");
    } else if (!finished) {
        result.reason = limit.timedOutReason();
    } else if (answer.isEmpty() || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        result.reason = childFailure(status);
    } else {
        result.status = ExitStatus(answer.at(0));
        if (result.status == ExitOk)
            result.png = answer.mid(1);
        else
            result.reason = QString::fromUtf8(answer.mid(1));
    }
    return result;
}
#endif // Q_OS_WIN
