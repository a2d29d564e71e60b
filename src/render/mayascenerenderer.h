#ifndef MAYASCENERENDERER_H
#define MAYASCENERENDERER_H

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

class MayaRenderConfig;

// Runs the configured renderer on a scene file and decodes the picture it
// leaves in the render directory. Stateless.
class MayaSceneRenderer
{
public:
    // Runs the renderer the configuration names, with its arguments.
    // renderDirectory ends in "/"; scenePath names an existing, closed file.
    // The null image on any failure, with its one-line reason in *reason.
    // A valid pictureSize asks the renderer for that size with -x and -y,
    // after the configured arguments. originalScene, when known, is the
    // file scenePath copies, for the files it references; the renderer
    // finds it in its environment (QMayaFormats::ScenePathVariable).
    static QImage render(const MayaRenderConfig &config, const QString &renderDirectory,
                         const QString &scenePath, QString *reason = nullptr,
                         const QSize &pictureSize = QSize(), const QString &originalScene = QString());

    // -x W -y H, or nothing for an invalid size.
    static QStringList pictureSizeArguments(const QSize &pictureSize);

    // The renderer contract's picture in renderDirectory.
    static QString picturePath(const QString &renderDirectory);
    // The picture a renderer left: at picturePath, or where Maya's renderer
    // puts it for scenes of several renderable layers or cameras, in the
    // first of their folders by name.
    static QString findPicture(const QString &renderDirectory);

    // The argument vector a POSIX renderer gets: the extra arguments, then
    // the fixed ones.
    static QStringList rendererArguments(const QStringList &extraArguments,
                                         const QString &renderDirectory,
                                         const QString &scenePath);

    // The command line a Windows renderer gets: every path quoted, each
    // extra argument quoted where it needs to be to come back whole.
    static QString nativeCommandLine(const QString &program,
                                     const QStringList &extraArguments,
                                     const QString &renderDirectory,
                                     const QString &scenePath);
};

#endif // MAYASCENERENDERER_H
