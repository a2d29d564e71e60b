/*
 * Sets up what a test of the image plug-in works with: a picture with known pixels, a private
 * temporary directory, a plug-in directory and shell scripts that act as the renderer. setUp() has
 * to succeed before createHandler() or markingRenderer() is used, since they rely on the plug-in
 * directory and the picture file it makes.
 */
#include "common/readfixture.h"

#include <QDir>
#include <QFile>
#include <QImageIOPlugin>
#include <QPluginLoader>

namespace TestSupport {

// prev trails the loop by one argument, so rd takes the word after "-rd" and scene ends up as the
// last one: "-rd /out a.ma" gives rd=/out and scene=a.ma.
const QByteArray parseArgs =
    "rd=; prev=; for a in \"$@\"; do [ \"$prev\" = -rd ] && rd=$a; prev=$a; scene=$a; done\n";

const QByteArray asciiScene("//Maya ASCII 2020 scene\nrequires maya \"2020\";\n");

QImage distinctPicture(int width, int height, int seed)
{
    QImage image(width, height, QImage::Format_ARGB32);
    // Red follows the column and green the row, so a mirrored picture differs; with seed 1, pixel
    // (4, 2) is red 161, green 121, blue 3, alpha 249.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgba(x * 40 + seed, y * 60 + seed, seed * 3, 255 - x - y));
    return image;
}

bool ReadFixture::setUp()
{
    plugins.reset(new PluginDir);
    if (!plugins->isValid() || !m_work.isValid())
        return false;
    tmp = m_work.filePath(QStringLiteral("tmp"));
    if (!QDir().mkpath(tmp))
        return false;
    qputenv("TMPDIR", QFile::encodeName(tmp));
    picture = distinctPicture(5, 3, 1);
    picturePath = m_work.filePath(QStringLiteral("picture.tga"));
    if (!writeFile(picturePath, tga32(picture)))
        return false;
    copyRenderer = script(QStringLiteral("copy"),
                          parseArgs + "cp \"" + picturePath.toLocal8Bit() + "\" \"" + scriptPicturePath() + "\"");
    plugins->configure(copyRenderer);
    // Comparing tempPath() shows that Qt has really taken up the new TMPDIR.
    return QDir::tempPath() == tmp && !copyRenderer.isEmpty();
}

QString ReadFixture::script(const QString &name, const QByteArray &body) const
{
    return writeScript(m_work.filePath(name), body);
}

QString ReadFixture::sceneFile(const QString &name, const QByteArray &content) const
{
    const QString path = m_work.filePath(name);
    return writeFile(path, content) ? path : QString();
}

QString ReadFixture::markingRenderer(const QString &marker) const
{
    return script(QStringLiteral("marking"),
                  parseArgs + "touch \"" + QFile::encodeName(marker) + "\"\n"
                  "cp \"" + picturePath.toLocal8Bit() + "\" \"" + scriptPicturePath() + "\"");
}

QImageIOHandler *ReadFixture::createHandler(QIODevice *device, const QByteArray &format) const
{
    // The module stays loaded when the loader goes out of scope, because unload() is not called,
    // so the returned handler remains usable.
    QPluginLoader loader(plugins->modulePath());
    auto *plugin = qobject_cast<QImageIOPlugin *>(loader.instance());
    return plugin ? plugin->create(device, format) : nullptr;
}

} // namespace TestSupport
