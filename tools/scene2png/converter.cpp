#include "scene2png/converter.h"
#include "scene2png/pngencoder.h"
#include "scene2png/thumbnailcache.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QUrl>
#include <QtEndian>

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
#include <sys/signalfd.h>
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

static bool isSceneSuffix(const QByteArray &suffix)
{
    return suffix == "ma" || suffix == "mb";
}

// The library path up to the first directory that holds this program's
// Maya plug-in; empty when none does. Qt reads the metadata of every image
// plug-in on the path before it reads anything, most of a millisecond with
// a system's dozen; it takes the plug-ins in the path's order and the first
// that claims a format wins, so those up to ours choose a scene's reader
// just as the whole path would.
static QStringList pathsUpToOwnPlugin()
{
    const QStringList paths = QCoreApplication::libraryPaths();
    for (int i = 0; i < paths.size(); ++i) {
        if (QFileInfo::exists(paths.at(i) + QLatin1String("/imageformats/" QMAYA_PLUGIN_FILE)))
            return paths.mid(0, i + 1);
    }
    return QStringList();
}

// *noReader: whether no plug-in took the picture at all.
static QImage readPicture(QFile *input, const QByteArray &suffix, int size, QString *reason, bool *noReader)
{
    QImageReader reader(input, suffix);
    askForLongestEdge(reader, size);
    const QImage image = readWithReason(reader, reason);
    *noReader = image.isNull() && reader.error() == QImageReader::UnsupportedFormatError;
    return image;
}

// Written by the process that converted it, so that a batch's parent, which
// starts every conversion, does not also write every file in turn.
static void writeWhereConverted(const QString &output, Conversion *result)
{
    const QString dir = QFileInfo(output).path();
    const QByteArray png = result->png;
    result->png.clear();
    if (!QDir().mkpath(dir))
        result->reason = QStringLiteral("cannot make the directory %1").arg(dir);
    else if (writeOutput(output, png, TimeLimit(), &result->reason))
        return;
    result->status = ExitWriteFailed;
}

Conversion convertToPng(const ConvertOptions &options, QFile *input)
{
    addOwnPluginPaths();
    Conversion result;
    // A device opened by descriptor has no name for QImageReader to take
    // the suffix from; it is tried first as it would be for a file name.
    const QByteArray suffix = QFileInfo(localPath(options.input)).suffix().toLower().toLatin1();
    const QStringList fullPaths = QCoreApplication::libraryPaths();
    const QStringList shortPaths = isSceneSuffix(suffix) ? pathsUpToOwnPlugin() : QStringList();
    if (!shortPaths.isEmpty() && shortPaths.size() < fullPaths.size())
        QCoreApplication::setLibraryPaths(shortPaths);
    bool noReader = false;
    QImage image = readPicture(input, suffix, options.size, &result.reason, &noReader);
    // None of those took it: the plug-ins further on may know it by its
    // contents, as they would have with the whole path.
    if (noReader && QCoreApplication::libraryPaths() != fullPaths) {
        QCoreApplication::setLibraryPaths(fullPaths);
        if (input->seek(0))
            image = readPicture(input, suffix, options.size, &result.reason, &noReader);
    }
    if (image.isNull()) {
        result.status = ExitReadFailed;
        return result;
    }
    image = scaledToLongestEdge(image, options.size);
    result.size = image.size();

    if (!options.cacheFlavour.isEmpty()
        && !ThumbnailCache().store(localPath(options.input), options.cacheFlavour, image, &result.reason)) {
        result.status = ExitWriteFailed;
        return result;
    }
    if (!options.encodePng)
        return result;
    if (!encodePng(image, &result.png)) {
        result.status = ExitWriteFailed;
        result.reason = QStringLiteral("cannot encode the picture as PNG");
        result.png.clear();
    } else if (!options.writeTo.isEmpty()) {
        writeWhereConverted(options.writeTo, &result);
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
static bool replaceFile(const QString &output, const QByteArray &png, QString *reason);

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
    return replaceFile(output, png, reason);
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

static bool replaceFile(const QString &output, const QByteArray &png, QString *reason)
{
    QSaveFile file(output);
    if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && writeWhole(&file, png) && file.commit())
        return true;
    *reason = file.errorString();
    return false;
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

namespace {

// The file a name leads to through symbolic links, as QSaveFile follows
// them: the link stays, its target is replaced. A name whose links go round
// in a circle is taken as it is.
QString linkTarget(const QString &output)
{
    QFileInfo info(output);
    int depth = 128;
    while (--depth > 0 && info.isSymLink())
        info.setFile(info.symLinkTarget());
    return depth > 0 ? info.filePath() : output;
}

// Unused names beside the target for a moment: NAME.XXXXXX, as QSaveFile
// makes them.
QByteArray temporaryName(const QByteArray &target)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray name = target + '.';
    for (int i = 0; i < 6; ++i)
        name += letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
    return name;
}

// An unnamed file in the target's directory, which vanishes with the
// process unless it is linked; where the system makes none, openNamed's
// file stands in, removed on failure.
int openUnnamed(const QByteArray &dir, mode_t mode)
{
#ifdef O_TMPFILE
    return ::open(dir.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
#else
    Q_UNUSED(dir);
    Q_UNUSED(mode);
    errno = EOPNOTSUPP;
    return -1;
#endif
}

int openNamed(const QByteArray &target, mode_t mode, QByteArray *name)
{
    for (int tries = 0; tries < 100; ++tries) {
        *name = temporaryName(target);
        const int fd = ::open(name->constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

bool writeAllOrError(int fd, const QByteArray &data)
{
    for (qsizetype done = 0; done < data.size();) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            errno = EIO;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Gives the unnamed file the target's name, over the file there if any.
bool linkUnnamed(int fd, const QByteArray &target, bool replacing)
{
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    if (!replacing && ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, target.constData(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    if (!replacing && errno != EEXIST)
        return false;
    for (int tries = 0; tries < 100; ++tries) {
        const QByteArray name = temporaryName(target);
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) != 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        if (::rename(name.constData(), target.constData()) == 0)
            return true;
        const int error = errno;
        ::unlink(name.constData());
        errno = error;
        return false;
    }
    return false;
}

} // namespace

// What QSaveFile does, without its flush to disk: readers see the old file
// or the whole new one, never part of it; a file already there keeps its
// permissions, a new one has the umask's. The flush took half a
// millisecond a file, more on a busy disk, and made a batch's parent wait
// through it between conversions; a thumbnail lost to a power cut is made
// again, and cp does not flush either.
static bool replaceFile(const QString &output, const QByteArray &png, QString *reason)
{
    const QFileInfo existing(output);
    if (existing.exists() && !existing.isWritable()) {
        *reason = QStringLiteral("Existing file %1 is not writable").arg(output);
        return false;
    }
    const QByteArray target = QFile::encodeName(linkTarget(output));
    struct stat status;
    const bool replacing = ::stat(target.constData(), &status) == 0;
    // Out of others' reach until it has the permissions of the file it
    // replaces.
    const mode_t mode = replacing ? 0600 : 0666;
    QByteArray named;
    int fd = openUnnamed(QFile::encodeName(QFileInfo(QFile::decodeName(target)).absolutePath()), mode);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL))
        fd = openNamed(target, mode, &named);
    if (fd < 0) {
        *reason = QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    const bool done = writeAllOrError(fd, png)
        && (!replacing || ::fchmod(fd, status.st_mode & 07777) == 0)
        && (named.isEmpty() ? linkUnnamed(fd, target, replacing) : ::rename(named.constData(), target.constData()) == 0);
    const int error = errno;
    ::close(fd);
    if (done)
        return true;
    if (!named.isEmpty())
        ::unlink(named.constData());
    *reason = QString::fromLocal8Bit(strerror(error));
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

const int stopSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The stop signals the host has not set to be ignored: a blocked signal is
// never discarded, so an ignored one must stay out of the mask.
sigset_t stopSignalsToTake()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal : stopSignals) {
        struct sigaction action;
        if (sigaction(signal, nullptr, &action) == 0 && action.sa_handler != SIG_IGN)
            sigaddset(&set, signal);
    }
    return set;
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

// A conversion's directory is mostly empty or gone by the end: rmdir says
// so in a system call, where QDir's walk takes a fifth of a millisecond.
void removeTemporaryDirectory(const QByteArray &dir)
{
    if (::rmdir(dir.constData()) != 0 && errno != ENOENT)
        QDir(QFile::decodeName(dir)).removeRecursively();
}

[[noreturn]] void runChild(const std::function<QByteArray()> &work, int fd, const QByteArray &tempDir, pid_t parent,
                          const sigset_t &hostMask, int signalFd)
{
    setpgid(0, 0);
#ifdef Q_OS_LINUX
    endWithParent(parent);
#else
    Q_UNUSED(parent);
#endif
    // The host's own handling again, before Qt starts: a stop signal sent
    // to the child itself ends it.
    if (signalFd >= 0)
        ::close(signalFd);
    sigprocmask(SIG_SETMASK, &hostMask, nullptr);
    setenv("TMPDIR", tempDir.constData(), 1);
    int argc = 1;
    char name[] = "scene2png";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    const QByteArray answer = work();
    // Emptied before the answer, so that the parent need not wait for this
    // process to end (tearing down its libraries takes most of a
    // millisecond) before it removes the directory and goes on.
    removeTemporaryDirectory(tempDir);
    const bool sent = writeAll(fd, answer.constData(), size_t(answer.size()));
    ::close(fd);
    _exit(sent ? 0 : 1);
}

// The answer on the pipe: the length of the rest (64 bits, big-endian), so
// that a whole answer is known without the child's exit status; one status
// byte; on success the picture's width and height (32 bits each,
// big-endian), then the PNG, if one was wanted; on failure the reason
// (UTF-8).
constexpr int answerLengthBytes = 8;

QByteArray answerOf(const Conversion &conversion)
{
    QByteArray answer(1, char(conversion.status));
    if (conversion.status != ExitOk) {
        answer += conversion.reason.toUtf8();
    } else {
        char size[8];
        qToBigEndian(quint32(conversion.size.width()), size);
        qToBigEndian(quint32(conversion.size.height()), size + 4);
        answer += QByteArray(size, sizeof size) + conversion.png;
    }
    char length[answerLengthBytes];
    qToBigEndian(quint64(answer.size()), length);
    return QByteArray(length, sizeof length) + answer;
}

// Whether the bytes received are one whole answer, neither cut short by a
// child that ended mid-write nor followed by anything.
bool isWholeAnswer(const QByteArray &received)
{
    return received.size() > answerLengthBytes
        && qFromBigEndian<quint64>(received.constData()) == quint64(received.size() - answerLengthBytes);
}

bool readAnswer(const QByteArray &received, Conversion *conversion)
{
    if (!isWholeAnswer(received))
        return false;
    const QByteArray answer = received.mid(answerLengthBytes);
    conversion->status = ExitStatus(answer.at(0));
    if (conversion->status != ExitOk) {
        conversion->reason = QString::fromUtf8(answer.mid(1));
        return true;
    }
    if (answer.size() < 9)
        return false;
    conversion->size = QSize(int(qFromBigEndian<quint32>(answer.constData() + 1)),
                             int(qFromBigEndian<quint32>(answer.constData() + 5)));
    conversion->png = answer.mid(9);
    return true;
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

QString systemReason()
{
    return QString::fromLocal8Bit(strerror(errno));
}

#ifndef Q_OS_LINUX
// Without signalfd, pending stop signals are looked for at least this often.
constexpr int stopCheckMilliseconds = 100;
#endif

} // namespace

Converter::Converter()
    : m_stopSet(stopSignalsToTake())
{
    sigprocmask(SIG_BLOCK, &m_stopSet, &m_previousMask);
#ifdef Q_OS_LINUX
    m_signalFd = ::signalfd(-1, &m_stopSet, SFD_NONBLOCK | SFD_CLOEXEC);
    if (m_signalFd < 0)
        m_problem = systemReason();
#endif
}

Converter::~Converter()
{
    while (!m_workers.empty())
        finish(0, false);
    endIfStopped();
    reapEnded();
    if (m_signalFd >= 0)
        ::close(m_signalFd);
    // A stop signal that came after the last look is delivered now.
    sigprocmask(SIG_SETMASK, &m_previousMask, nullptr);
}

bool Converter::takeStopSignal()
{
    if (m_stopSignal != 0)
        return true;
#ifdef Q_OS_LINUX
    signalfd_siginfo info;
    if (::read(m_signalFd, &info, sizeof info) == ssize_t(sizeof info))
        m_stopSignal = int(info.ssi_signo);
#else
    sigset_t pending;
    sigpending(&pending);
    for (int signal : stopSignals) {
        if (sigismember(&m_stopSet, signal) && sigismember(&pending, signal)) {
            sigset_t one;
            sigemptyset(&one);
            sigaddset(&one, signal);
            int taken = 0;
            sigwait(&one, &taken);
            m_stopSignal = taken;
            break;
        }
    }
#endif
    return m_stopSignal != 0;
}

void Converter::endIfStopped()
{
    if (!takeStopSignal())
        return;
    while (!m_workers.empty())
        finish(0, false);
    const int signal = m_stopSignal;
    ::signal(signal, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
}

int Converter::startWork(const std::function<QByteArray()> &work, const TimeLimit &limit, QString *reason)
{
    if (!m_problem.isEmpty()) {
        *reason = m_problem;
        return -1;
    }
    QByteArray tempDir = QFile::encodeName(QDir::tempPath()) + "/scene2png-XXXXXX";
    int pipeFds[2];
    if (!mkdtemp(tempDir.data())) {
        *reason = systemReason();
        return -1;
    }
    if (!openPipe(pipeFds, 0)) {
        *reason = systemReason();
        ::rmdir(tempDir.constData());
        return -1;
    }
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        runChild(work, pipeFds[1], tempDir, parent, m_previousMask, m_signalFd);
    }
    ::close(pipeFds[1]);
    if (child < 0) {
        *reason = QStringLiteral("cannot start the conversion: %1").arg(systemReason());
        ::close(pipeFds[0]);
        ::rmdir(tempDir.constData());
        return -1;
    }
    setpgid(child, child);
    const int job = m_nextJob++;
    m_workers.push_back(Worker{job, child, pipeFds[0], tempDir, limit, QByteArray()});
    return job;
}

Converter::Finished Converter::finish(int index, bool answered)
{
    Worker worker = m_workers[size_t(index)];
    m_workers.erase(m_workers.begin() + index);
    if (!answered)
        kill(-worker.pid, SIGKILL);
    Finished finished{worker.job, Conversion()};
    Conversion &result = finished.conversion;
    result.status = ExitReadFailed;
    // A child that sent its whole answer has nothing left to do but end:
    // it is reaped once it has, without waiting for it here.
    const bool whole = answered && readAnswer(worker.answer, &result);
    int status = 0;
    if (whole)
        m_ending.push_back(worker.pid);
    else
        while (waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
        }
    reapEnded();
    ::close(worker.fd);
    removeTemporaryDirectory(worker.tempDir);

    if (!whole)
        result.status = ExitReadFailed;
    if (!answered)
        result.reason = worker.limit.timedOutReason();
    else if (!whole)
        result.reason = childFailure(status);
    return finished;
}

// Children that answered are reaped as they end; those still ending when
// the process ends are left to the system.
void Converter::reapEnded()
{
    for (size_t i = 0; i < m_ending.size();) {
        const pid_t pid = waitpid(m_ending[i], nullptr, WNOHANG);
        if (pid == m_ending[i] || (pid < 0 && errno == ECHILD))
            m_ending.erase(m_ending.begin() + long(i));
        else
            ++i;
    }
}

// How long poll may wait: until the first deadline of a running conversion
// or the caller's limit, whichever comes first.
int Converter::pollWait(int milliseconds) const
{
    qint64 wait = milliseconds;
    for (const Worker &worker : m_workers) {
        const qint64 left = worker.limit.deadline.remainingTime();
        if (left >= 0 && (wait < 0 || left < wait))
            wait = left;
    }
#ifndef Q_OS_LINUX
    if (wait < 0 || wait > stopCheckMilliseconds)
        wait = stopCheckMilliseconds;
#endif
    return wait < 0 ? -1 : int(qMin<qint64>(wait, 60000));
}

QVector<Converter::Finished> Converter::waitForFinished(int milliseconds)
{
    QVector<Finished> done;
    const QDeadlineTimer until = milliseconds < 0 ? QDeadlineTimer(QDeadlineTimer::Forever)
                                                  : QDeadlineTimer(milliseconds);
    while (done.isEmpty() && !takeStopSignal() && !m_workers.empty()) {
        for (size_t i = 0; i < m_workers.size();) {
            if (m_workers[i].limit.deadline.hasExpired())
                done.append(finish(int(i), false));
            else
                ++i;
        }
        if (!done.isEmpty())
            break;
        std::vector<pollfd> fds;
        fds.reserve(m_workers.size() + 1);
        for (const Worker &worker : m_workers)
            fds.push_back({worker.fd, POLLIN, 0});
        if (m_signalFd >= 0)
            fds.push_back({m_signalFd, POLLIN, 0});
        const int ready = ::poll(fds.data(), nfds_t(fds.size()), pollWait(int(until.remainingTime())));
        if (ready < 0 && errno != EINTR)
            break;
        // Backwards, so that finishing one leaves the others' places.
        for (size_t i = m_workers.size(); ready > 0 && i-- > 0;) {
            if (fds[i].revents == 0)
                continue;
            char chunk[65536];
            const ssize_t n = ::read(m_workers[i].fd, chunk, sizeof chunk);
            if (n > 0)
                m_workers[i].answer.append(chunk, int(n));
            else if (n == 0 || (errno != EINTR && errno != EAGAIN))
                done.append(finish(int(i), true));
        }
        if (until.hasExpired())
            break;
    }
    return done;
}

int Converter::start(const ConvertOptions &options, QFile *input, const TimeLimit &limit, QString *reason)
{
    return startWork([&options, input] { return answerOf(convertToPng(options, input)); }, limit, reason);
}

Conversion Converter::runAlone(const std::function<QByteArray()> &work, const TimeLimit &limit)
{
    Conversion result;
    result.status = ExitReadFailed;
    const int job = startWork(work, limit, &result.reason);
    while (job >= 0) {
        const QVector<Finished> done = waitForFinished(-1);
        endIfStopped();
        if (!done.isEmpty())
            return done.first().conversion;
    }
    return result;
}

Conversion Converter::convert(const ConvertOptions &options, QFile *input, const TimeLimit &limit)
{
    return runAlone([&options, input] { return answerOf(convertToPng(options, input)); }, limit);
}

QStringList Converter::readableSuffixes(QString *reason)
{
    // The list comes back where a picture would.
    const Conversion listed = runAlone([] {
        addOwnPluginPaths();
        Conversion formats;
        formats.png = QImageReader::supportedImageFormats().join(' ');
        return answerOf(formats);
    }, TimeLimit(60));
    if (listed.status != ExitOk) {
        *reason = listed.reason;
        return QStringList();
    }
    QStringList suffixes;
    for (const QByteArray &format : listed.png.split(' '))
        if (!format.isEmpty())
            suffixes << QString::fromLatin1(format).toLower();
    return suffixes;
}
#endif // Q_OS_WIN
