#include "mayascenerenderer.h"

#include "mayarenderconfig.h"
#include "rendercontract.h"
#include "tgareader.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#ifdef Q_OS_WIN
#include <QDir>

#include <string>

#include <windows.h>
#endif
#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>
#endif

namespace {

QString quoted(const QString &text)
{
    return QStringLiteral("\"%1\"").arg(text);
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

bool runRenderer(const QString &renderPath, const QString &extraArgs,
                 const QString &renderDirectory, const QString &scenePath)
{
    if (renderPath.isEmpty())
        return false;

    RendererProcess renderer;
    renderer.setProgram(programFile(renderPath));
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
    // Nothing is captured: a chatty renderer must never stall on a full pipe.
    renderer.setStandardInputFile(QProcess::nullDevice());
    renderer.setStandardOutputFile(QProcess::nullDevice());
    renderer.setStandardErrorFile(QProcess::nullDevice());

    renderer.start(QIODevice::ReadOnly);
    if (!renderer.waitForStarted(-1))
        return false;
    // The exit status says nothing the picture does not: it is not read.
    renderer.waitForFinished(-1);
    return true;
}

} // namespace

QString MayaSceneRenderer::picturePath(const QString &renderDirectory)
{
    return renderDirectory + QLatin1String(QMayaFormats::PictureName);
}

QStringList MayaSceneRenderer::rendererArguments(const QString &extraArgs,
                                                 const QString &renderDirectory,
                                                 const QString &scenePath)
{
    QStringList arguments = QProcess::splitCommand(extraArgs);
    arguments << QLatin1String(QMayaFormats::NamingConventionFlag)
              << QLatin1String(QMayaFormats::NamingConventionArgument)
              << QLatin1String(QMayaFormats::FormatFlag) << QLatin1String(QMayaFormats::PictureFormat)
              << QLatin1String(QMayaFormats::RenderDirectoryFlag) << renderDirectory
              << QLatin1String(QMayaFormats::ImageNameFlag) << QLatin1String(QMayaFormats::PictureBaseName)
              << scenePath;
    return arguments;
}

QString MayaSceneRenderer::nativeCommandLine(const QString &program,
                                             const QString &extraArgs,
                                             const QString &renderDirectory,
                                             const QString &scenePath)
{
    // One substitution per template: no inserted value is scanned again.
    const QString fixedArgs = QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9")
                                  .arg(QLatin1String(QMayaFormats::NamingConventionFlag),
                                       QLatin1String(QMayaFormats::NamingConventionArgument),
                                       QLatin1String(QMayaFormats::FormatFlag),
                                       QLatin1String(QMayaFormats::PictureFormat),
                                       QLatin1String(QMayaFormats::RenderDirectoryFlag), quoted(renderDirectory),
                                       QLatin1String(QMayaFormats::ImageNameFlag),
                                       QLatin1String(QMayaFormats::PictureBaseName), quoted(scenePath));
    return QStringLiteral("%1 %2 %3").arg(quoted(program), extraArgs, fixedArgs);
}

QImage MayaSceneRenderer::render(const QString &renderDirectory, const QString &scenePath)
{
    const QString renderPath = MayaRenderConfig::renderPath();
    const QString extraArgs = MayaRenderConfig::renderArgs();
    if (!runRenderer(renderPath, extraArgs, renderDirectory, scenePath))
        return QImage();

    const QString picture = picturePath(renderDirectory);
    if (!QFile::exists(picture))
        return QImage();
    TgaReader reader(picture);
    return reader.read();
}
