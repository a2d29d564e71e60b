#include "mayascenerenderer.h"

#include "mayarenderconfig.h"
#include "tgareader.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#ifdef Q_OS_WIN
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
    const QString commandLine = MayaSceneRenderer::nativeCommandLine(renderPath, extraArgs,
                                                                     renderDirectory, scenePath);
    renderer.setCreateProcessArgumentsModifier([commandLine](QProcess::CreateProcessArguments *args) {
        args->arguments = commandLine;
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
    return QStringLiteral("%1znTgaImage.1.tga").arg(renderDirectory);
}

QStringList MayaSceneRenderer::rendererArguments(const QString &extraArgs,
                                                 const QString &renderDirectory,
                                                 const QString &scenePath)
{
    QStringList arguments = QProcess::splitCommand(extraArgs);
    arguments << QStringLiteral("-fnc") << QStringLiteral("3")
              << QStringLiteral("-of") << QStringLiteral("tga")
              << QStringLiteral("-rd") << renderDirectory
              << QStringLiteral("-im") << QStringLiteral("znTgaImage")
              << scenePath;
    return arguments;
}

QString MayaSceneRenderer::nativeCommandLine(const QString &program,
                                             const QString &extraArgs,
                                             const QString &renderDirectory,
                                             const QString &scenePath)
{
    // One substitution per template: no inserted value is scanned again.
    const QString fixedArgs = QStringLiteral("-fnc 3 -of tga -rd %1 -im znTgaImage %2")
                                  .arg(quoted(renderDirectory), quoted(scenePath));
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
