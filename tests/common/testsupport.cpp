/*
 * Gives the tests their building blocks: plain file access, fake renderer scripts, a TGA encoder,
 * a private plug-in directory and a run of the preview program. Locations of built parts and
 * shared data come from environment variables. Failures come back as empty strings, null images or
 * false, so a caller has to check the result before going on.
 */
#include "common/testsupport.h"

#include "render/mayascenerenderer.h"
#include "formats/tgaformat.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>

namespace TestSupport {

QString sharedPath(const QString &relative)
{
    const QString dir = qEnvironmentVariable("QMAYA_SHARED_DIR");
    if (dir.isEmpty() || !QFileInfo(dir).isDir())
        return QString();
    return dir + QLatin1Char('/') + relative;
}

// An unreadable file and an empty one both give an empty array, so the result alone cannot tell
// them apart.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(content) == content.size();
}

QString writeScript(const QString &path, const QByteArray &body)
{
    if (!writeFile(path, "#!/bin/sh\n" + body + '\n'))
        return QString();
    // A newly created file has no execute permission, and without it the script could not be
    // started as a program.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

QByteArray tga32(const QImage &image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    namespace Tga = QMayaFormats::Tga;
    QByteArray tga(int(Tga::HeaderSize), '\0');
    Tga::writeHeader(reinterpret_cast<unsigned char *>(tga.data()), Tga::TrueColor, unsigned(argb.width()),
                     unsigned(argb.height()), 32, 8);
    // The bottom-left origin puts the last image row first: a 5 by 3 picture is written as rows 2,
    // 1, 0, adding 60 bytes after the header.
    for (int y = argb.height() - 1; y >= 0; --y) {
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb p = argb.pixel(x, y);
            tga += char(qBlue(p));
            tga += char(qGreen(p));
            tga += char(qRed(p));
            tga += char(qAlpha(p));
        }
    }
    return tga;
}

// "${rd}" goes through as plain text for the shell to expand, so a script using this path has to
// set rd first, as parseArgs does.
QByteArray scriptPicturePath()
{
    return MayaSceneRenderer::picturePath(QStringLiteral("${rd}")).toLocal8Bit();
}

QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

PluginDir::PluginDir()
{
    const QString module = qEnvironmentVariable("QMAYA_PLUGIN_MODULE");
    if (module.isEmpty() || !m_root.isValid() || !QDir().mkpath(imageFormatsDir()))
        return;
    const QString copy = imageFormatsDir() + QLatin1Char('/') + QFileInfo(module).fileName();
    if (!QFile::copy(module, copy))
        return;
    // Set after the copy has succeeded; the early returns leave it empty, which is how isValid()
    // reports failure.
    m_modulePath = copy;
    // Qt searches the imageformats directory below a library path, hence the root is registered
    // and not the directory holding the module.
    QCoreApplication::addLibraryPath(root());
}

void PluginDir::configure(const QString &renderer, const QString &extraArgs) const
{
    if (renderer.isEmpty()) {
        QFile::remove(configPath());
        return;
    }
    // Tag and value go on separate lines: "/r" with "-a" gives four lines, and without extra
    // arguments the second tag is left out too.
    QByteArray text = "<MayaRender>\n" + renderer.toLocal8Bit() + '\n';
    if (!extraArgs.isEmpty())
        text += "<MayaRenderArgs>\n" + extraArgs.toLocal8Bit() + '\n';
    writeFile(configPath(), text);
}

QString previewProgram()
{
    return qEnvironmentVariable("QMAYA_BIN_DIR") + QLatin1String("/mayapreview");
}

QImage renderPreview(const QString &scene, const QString &outDir, const QSize &size, QString *errors)
{
    QProcess process;
    process.start(previewProgram(), QStringList{QStringLiteral("-rd"), outDir, QStringLiteral("-im"),
                                                QStringLiteral("pic"), QStringLiteral("-x"),
                                                QString::number(size.width()), QStringLiteral("-y"),
                                                QString::number(size.height()), scene});
    if (!process.waitForStarted() || !process.waitForFinished(60000)) {
        // A run past 60 seconds is killed and then waited for, so that the process has ended
        // before its QProcess is destroyed. *errors is not touched on this path.
        process.kill();
        process.waitForFinished();
        return QImage();
    }
    *errors = QString::fromLocal8Bit(process.readAllStandardError());
    // The exit code means something only after a normal exit, so the status is tested first.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QImage();
    const QString picture = outDir + QLatin1String("/pic.1.tga");
    QImage image = QImageReader(picture, "tga").read().convertToFormat(QImage::Format_ARGB32);
    QFile::remove(picture);
    return image;
}

} // namespace TestSupport
