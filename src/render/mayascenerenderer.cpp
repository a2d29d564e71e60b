#include "render/mayascenerenderer.h"

#include "config/mayarenderconfig.h"
#include "formats/rendercontract.h"
#include "tga/tgareader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>

#ifdef Q_OS_WIN

#include <string>

#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif

namespace {

QString quoted(const QString &text)
{
    return QStringLiteral("\"%1\"").arg(text);
}

// One argument as the Microsoft C runtime splits a command line: bare when
// it has no blank or quote, else quoted, with backslashes doubled where a
// quote follows them.
QString nativeArgument(const QString &argument)
{
    if (!argument.isEmpty() && !argument.contains(QLatin1Char(' ')) && !argument.contains(QLatin1Char('\t'))
        && !argument.contains(QLatin1Char('"')))
        return argument;
    QString out = QStringLiteral("\"");
    int backslashes = 0;
    for (const QChar c : argument) {
        if (c == QLatin1Char('\\')) {
            ++backslashes;
            continue;
        }
        if (c == QLatin1Char('"'))
            backslashes = 2 * backslashes + 1;
        out += QString(backslashes, QLatin1Char('\\'));
        backslashes = 0;
        out += c;
    }
    out += QString(2 * backslashes, QLatin1Char('\\'));
    out += QLatin1Char('"');
    return out;
}

// The renderer is the very file that the configuration names and whose
// existence was checked: a relative path means the current directory, never
// a search along PATH.
QString programFile(const QString &renderPath)
{
    return QFileInfo(renderPath).absoluteFilePath();
}

#ifdef Q_OS_LINUX
// Runs in the renderer between fork and exec. The signal comes when the
// thread that started the renderer ends, and that thread waits for it; so
// a host killed mid-read takes its renderer along. A parent already gone
// before the request would never send it.
void endWithParent(pid_t parent)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent)
        ::_exit(127);
}
#endif

// A renderer that does not outlive the process waiting for it.
class RendererProcess : public QProcess
{
public:
    RendererProcess()
    {
#if defined(Q_OS_LINUX) && QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        setChildProcessModifier([parent = ::getpid()] { endWithParent(parent); });
#endif
    }

#if defined(Q_OS_LINUX) && QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
protected:
    void setupChildProcess() override { endWithParent(parent); }

private:
    const pid_t parent = ::getpid();
#endif
};

// The end of what the renderer writes to standard error, read as it comes:
// a renderer that writes without end neither stalls on a full pipe nor
// costs more than this.
class ErrorTail
{
public:
    void append(const QByteArray &bytes)
    {
        m_tail.append(bytes);
        if (m_tail.size() > MaxTail)
            m_tail.remove(0, m_tail.size() - MaxTail);
    }

    // Its last line that holds more than blanks.
    QString lastLine() const
    {
        const QList<QByteArray> lines = m_tail.split('\n');
        for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
            const QByteArray line = it->trimmed();
            if (!line.isEmpty())
                return QString::fromLocal8Bit(line).left(MaxLine);
        }
        return QString();
    }

private:
    static constexpr int MaxTail = 4096;
    static constexpr int MaxLine = 400;
    QByteArray m_tail;
};

#ifndef Q_OS_WIN
// The renderer's standard error: a pipe of the plug-in's own, read while the
// renderer runs. Processes the renderer leaves running may still hold the
// pipe when it ends. The read does not wait for them; a detached reader
// takes what they write, so that a few last words neither block them nor
// kill them with a broken pipe, but only as far as MaxBytesAfterEnd: one
// that writes without end would otherwise keep the host busy for as long as
// it lives. Past that the pipe is closed on it.
class ErrorPipe
{
public:
    ErrorPipe()
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        m_read = fds[0];
        m_write = fds[1];
        ::fcntl(m_read, F_SETFD, FD_CLOEXEC);
        ::fcntl(m_write, F_SETFD, FD_CLOEXEC);
        ::fcntl(m_read, F_SETFL, ::fcntl(m_read, F_GETFL) | O_NONBLOCK);
    }

    ~ErrorPipe()
    {
        closeWriteEnd();
        if (m_read >= 0 && !m_atEnd)
            drainDetached(m_read);
        else if (m_read >= 0)
            ::close(m_read);
    }

    bool isValid() const { return m_read >= 0; }

    // What the renderer opens as its standard error.
    QString writeEndPath() const { return QStringLiteral("/dev/fd/%1").arg(m_write); }

    void closeWriteEnd()
    {
        if (m_write >= 0)
            ::close(m_write);
        m_write = -1;
    }

    // Reads what has come, after waiting up to timeoutMs for something, and
    // at most a bounded amount so that the caller looks at the renderer
    // again soon.
    void read(ErrorTail *tail, int timeoutMs)
    {
        if (m_read < 0 || m_atEnd)
            return;
        pollfd p = {m_read, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return;
        char chunk[65536];
        for (int i = 0; i < 16; ++i) {
            const ssize_t n = ::read(m_read, chunk, sizeof chunk);
            if (n > 0) {
                tail->append(QByteArray(chunk, int(n)));
                continue;
            }
            if (n == 0)
                m_atEnd = true;
            else if (errno == EINTR)
                continue;
            return;
        }
    }

private:
    Q_DISABLE_COPY(ErrorPipe)

    static constexpr size_t MaxBytesAfterEnd = 64 * 1024;

    static void *drain(void *arg)
    {
        const int fd = int(reinterpret_cast<quintptr>(arg));
        char chunk[4096];
        size_t taken = 0;
        while (taken < MaxBytesAfterEnd) {
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n == 0 || (n < 0 && errno != EINTR))
                break;
            if (n > 0)
                taken += size_t(n);
        }
        ::close(fd);
        return nullptr;
    }

    static void drainDetached(int fd)
    {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        pthread_attr_t attributes;
        pthread_t thread;
        bool started = false;
        if (pthread_attr_init(&attributes) == 0) {
            pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
            pthread_attr_setstacksize(&attributes, 64 * 1024);
            started = pthread_create(&thread, &attributes, drain, reinterpret_cast<void *>(quintptr(fd))) == 0;
            pthread_attr_destroy(&attributes);
        }
        if (!started)
            ::close(fd);
    }

    int m_read = -1;
    int m_write = -1;
    bool m_atEnd = false;
};
#endif

struct RunOutcome
{
    bool started = false;
    QString startError;
    bool crashed = false;
    int exitCode = 0;
    QString lastErrorLine;
};

QString withLastLine(const QString &reason, const QString &line)
{
    return line.isEmpty() ? reason : QStringLiteral("%1: %2").arg(reason, line);
}

QString noPictureReason(const RunOutcome &run)
{
    QString reason;
    if (run.crashed)
        reason = QStringLiteral("the renderer ended by signal %1 and left no picture").arg(run.exitCode);
    else if (run.exitCode != 0)
        reason = QStringLiteral("the renderer ended with status %1 and left no picture").arg(run.exitCode);
    else
        reason = QStringLiteral("the renderer left no picture");
    return withLastLine(reason, run.lastErrorLine);
}

bool runRenderer(const QString &renderPath, const QStringList &extraArgs,
                 const QString &renderDirectory, const QString &scenePath,
                 const QString &originalScene, RunOutcome *outcome)
{
    if (renderPath.isEmpty())
        return false;

    RendererProcess renderer;
    renderer.setProgram(programFile(renderPath));
    // The renderer reads a private copy; where the scene itself lies is
    // for finding what it references. A value inherited from elsewhere
    // would name some other scene.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QLatin1String(QMayaFormats::ScenePathVariable));
    if (!originalScene.isEmpty())
        environment.insert(QLatin1String(QMayaFormats::ScenePathVariable), originalScene);
    renderer.setProcessEnvironment(environment);
#ifdef Q_OS_WIN
    // CreateProcessW is handed the composed command line exactly as composed,
    // not Qt's version of it (setNativeArguments() would follow Qt's own
    // quoting of the program and a second blank). Both buffers belong to the
    // modifier, which the process object keeps until it is destroyed, so they
    // outlive the start; the command line must be writable, as CreateProcessW
    // may change it. The program file as application name means no search.
    std::wstring application = QDir::toNativeSeparators(programFile(renderPath)).toStdWString();
    std::wstring commandLine = MayaSceneRenderer::nativeCommandLine(renderPath, extraArgs,
                                                                    renderDirectory, scenePath).toStdWString();
    renderer.setCreateProcessArgumentsModifier([application, commandLine](QProcess::CreateProcessArguments *args) mutable {
        args->applicationName = application.c_str();
        args->arguments = commandLine.data();
        args->startupInfo->dwFlags |= STARTF_USESHOWWINDOW;
        args->startupInfo->wShowWindow = SW_HIDE;
        args->flags |= CREATE_NO_WINDOW;
    });
#else
    renderer.setArguments(MayaSceneRenderer::rendererArguments(extraArgs, renderDirectory, scenePath));
#endif
    // Only the end of standard error is kept, for the reason of a failure.
    renderer.setStandardInputFile(QProcess::nullDevice());
    renderer.setStandardOutputFile(QProcess::nullDevice());
#ifdef Q_OS_WIN
    renderer.setStandardErrorFile(QProcess::nullDevice());
#else
    ErrorPipe errors;
    renderer.setStandardErrorFile(errors.isValid() ? errors.writeEndPath() : QProcess::nullDevice());
#endif

    renderer.start(QIODevice::ReadOnly);
    const bool started = renderer.waitForStarted(-1);
#ifndef Q_OS_WIN
    errors.closeWriteEnd();
#endif
    if (!started) {
        outcome->startError = renderer.errorString();
        return false;
    }
    outcome->started = true;
    // Waits for the renderer itself, not for its standard error to close: a
    // child it leaves running may hold that open.
    ErrorTail tail;
#ifdef Q_OS_WIN
    renderer.waitForFinished(-1);
#else
    while (renderer.state() != QProcess::NotRunning && !renderer.waitForFinished(0))
        errors.read(&tail, 100);
    errors.read(&tail, 0);
#endif
    // The exit status only explains a missing picture; a picture is taken
    // whatever the status.
    outcome->crashed = renderer.exitStatus() == QProcess::CrashExit;
    outcome->exitCode = renderer.exitCode();
    outcome->lastErrorLine = tail.lastLine();
    return true;
}

} // namespace

QString MayaSceneRenderer::picturePath(const QString &renderDirectory)
{
    return renderDirectory + QLatin1String(QMayaFormats::PictureName);
}

QString MayaSceneRenderer::findPicture(const QString &renderDirectory)
{
    const auto isPicture = [](const QString &path) {
        const QFileInfo info(path);
        return info.isFile() && !info.isSymLink();
    };
    const QString direct = picturePath(renderDirectory);
    if (isPicture(direct))
        return direct;
    // Maya's renderer puts the pictures of several renderable layers or
    // cameras into a folder each (layer/, camera/ or layer/camera/): the
    // first folder by name holds the one taken, one level before two.
    const auto folders = [](const QString &dir) {
        QStringList names = QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden);
        std::sort(names.begin(), names.end());
        return names;
    };
    const QStringList top = folders(renderDirectory);
    for (const QString &folder : top) {
        const QString path = picturePath(renderDirectory + folder + QLatin1Char('/'));
        if (isPicture(path))
            return path;
    }
    for (const QString &folder : top) {
        const QString dir = renderDirectory + folder + QLatin1Char('/');
        for (const QString &inner : folders(dir)) {
            const QString path = picturePath(dir + inner + QLatin1Char('/'));
            if (isPicture(path))
                return path;
        }
    }
    return direct;
}

QStringList MayaSceneRenderer::rendererArguments(const QStringList &extraArguments,
                                                 const QString &renderDirectory,
                                                 const QString &scenePath)
{
    QStringList arguments = extraArguments;
    arguments << QLatin1String(QMayaFormats::NamingConventionFlag)
              << QLatin1String(QMayaFormats::NamingConventionArgument)
              << QLatin1String(QMayaFormats::FormatFlag) << QLatin1String(QMayaFormats::PictureFormat)
              << QLatin1String(QMayaFormats::RenderDirectoryFlag) << renderDirectory
              << QLatin1String(QMayaFormats::ImageNameFlag) << QLatin1String(QMayaFormats::PictureBaseName)
              << scenePath;
    return arguments;
}

QString MayaSceneRenderer::nativeCommandLine(const QString &program,
                                             const QStringList &extraArguments,
                                             const QString &renderDirectory,
                                             const QString &scenePath)
{
    QStringList extra;
    for (const QString &argument : extraArguments)
        extra << nativeArgument(argument);
    // One substitution per template: no inserted value is scanned again.
    const QString fixedArgs = QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9")
                                  .arg(QLatin1String(QMayaFormats::NamingConventionFlag),
                                       QLatin1String(QMayaFormats::NamingConventionArgument),
                                       QLatin1String(QMayaFormats::FormatFlag),
                                       QLatin1String(QMayaFormats::PictureFormat),
                                       QLatin1String(QMayaFormats::RenderDirectoryFlag), quoted(renderDirectory),
                                       QLatin1String(QMayaFormats::ImageNameFlag),
                                       QLatin1String(QMayaFormats::PictureBaseName), quoted(scenePath));
    return QStringLiteral("%1 %2 %3").arg(quoted(program), extra.join(QLatin1Char(' ')), fixedArgs);
}

QStringList MayaSceneRenderer::pictureSizeArguments(const QSize &pictureSize)
{
    if (!pictureSize.isValid() || pictureSize.isEmpty())
        return QStringList();
    return QStringList{QStringLiteral("-x"), QString::number(pictureSize.width()),
                       QStringLiteral("-y"), QString::number(pictureSize.height())};
}

QImage MayaSceneRenderer::render(const MayaRenderConfig &config, const QString &renderDirectory,
                                 const QString &scenePath, QString *reason, const QSize &pictureSize,
                                 const QString &originalScene)
{
    QString ignored;
    if (!reason)
        reason = &ignored;
    const QString &renderPath = config.rendererPath;
    const QStringList extraArgs = config.arguments + pictureSizeArguments(pictureSize);
    RunOutcome run;
    if (!runRenderer(renderPath, extraArgs, renderDirectory, scenePath, originalScene, &run)) {
        *reason = renderPath.isEmpty()
            ? QStringLiteral("no renderer is configured in %1").arg(config.configFile)
            : QStringLiteral("the renderer %1 could not start: %2").arg(renderPath, run.startError);
        return QImage();
    }
    const QString picture = findPicture(renderDirectory);
    if (!QFile::exists(picture)) {
        *reason = noPictureReason(run);
        return QImage();
    }
    TgaReader reader(picture);
    const QImage image = reader.read();
    if (image.isNull())
        *reason = withLastLine(reader.errorString(), run.lastErrorLine);
    return image;
}
