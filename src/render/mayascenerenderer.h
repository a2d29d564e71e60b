#ifndef MAYASCENERENDERER_H
#define MAYASCENERENDERER_H

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

// Runs the configured renderer on a scene file and decodes the picture it
// leaves in the render directory. Stateless.
class MayaSceneRenderer
{
public:
    // renderDirectory ends in "/"; scenePath names an existing, closed file.
    // The null image on any failure, with its one-line reason in *reason.
    // A valid pictureSize asks the renderer for that size with -x and -y,
    // after the configured arguments.
    static QImage render(const QString &renderDirectory, const QString &scenePath,
                         QString *reason = nullptr, const QSize &pictureSize = QSize());

    // "-x W -y H", or nothing for an invalid size.
    static QString pictureSizeArguments(const QSize &pictureSize);

    // The renderer contract's picture in renderDirectory.
    static QString picturePath(const QString &renderDirectory);

    // The argument vector a POSIX renderer gets: the extra arguments split
    // as a shell would group them, then the fixed ones.
    static QStringList rendererArguments(const QString &extraArgs,
                                         const QString &renderDirectory,
                                         const QString &scenePath);

    // The command line a Windows renderer gets, with every path quoted.
    static QString nativeCommandLine(const QString &program,
                                     const QString &extraArgs,
                                     const QString &renderDirectory,
                                     const QString &scenePath);
};

#endif // MAYASCENERENDERER_H
