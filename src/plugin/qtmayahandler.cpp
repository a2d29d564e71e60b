#include "qtmayahandler.h"

#include "mayarenderconfig.h"
#include "mayascenerenderer.h"
#include "scenesignature.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <memory>
#include <new>

namespace {

const QByteArray asciiSignature(QMayaFormats::AsciiSignature);
const QByteArray iff32Signature(QMayaFormats::Iff32Form);
const QByteArray iff64Signature(QMayaFormats::Iff64Form);

// Copies from the device's current position to its end. A sequential device
// only knows its size once it reports its end, so no size is trusted.
bool copyDevice(QIODevice *from, QIODevice *to)
{
    constexpr qint64 chunkSize = 1 << 20;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[chunkSize]);
    if (!buffer)
        return false;
    for (;;) {
        const qint64 n = from->read(buffer.get(), chunkSize);
        if (n < 0) {
            // A closed socket or a finished process ends its stream this way.
            return from->isSequential() && from->atEnd();
        }
        if (n == 0) {
            if (from->atEnd() || !from->waitForReadyRead(-1))
                return true;
            continue;
        }
        if (to->write(buffer.get(), n) != n)
            return false;
    }
}

} // namespace

QtMayaHandler::QtMayaHandler(QIODevice *device)
{
    setDevice(device);
}

QtMayaHandler::~QtMayaHandler() = default;

QByteArray QtMayaHandler::name() const
{
    return QByteArrayLiteral("ma");
}

bool QtMayaHandler::canRead() const
{
    if (!canRead(device()))
        return false;
    setFormat(QByteArrayLiteral("ma"));
    return true;
}

bool QtMayaHandler::canRead(QIODevice *device)
{
    if (!device) {
        qWarning("QMayaHandler::canRead() called with no device");
        return false;
    }
    const QByteArray head = device->peek(12);
    const bool binary = head.contains(iff32Signature) || head.contains(iff64Signature);
    const bool ascii = head.startsWith(asciiSignature);
    // Asked whatever the content, so every probe costs the same.
    const bool renderer = MayaRenderConfig::rendererExists();
    return (binary || ascii) && renderer;
}

bool QtMayaHandler::hasSceneHeader(QIODevice *device)
{
    if (!device || !device->isOpen() || !device->isReadable())
        return false;
    const QByteArray head = device->peek(qint64(QMayaFormats::SceneProbeLength));
    return QMayaFormats::sceneSignatureOf(head.constData(), size_t(head.size()))
        != QMayaFormats::SceneSignature::None;
}

bool QtMayaHandler::read(QImage *image)
{
    if (!canRead())
        return false;

    // Qt answers an empty path for a TMPDIR that names no directory, which
    // would put the render directory at the root of the file system.
    const QString tempPath = QDir::tempPath();
    if (tempPath.isEmpty())
        return false;

    // A private directory per read: nobody else can plant or take the
    // picture, concurrent reads cannot meet, and whatever the renderer
    // leaves goes with the directory.
    QTemporaryDir renderDir(tempPath + QLatin1String("/MayaRender-XXXXXX"));
    if (!renderDir.isValid())
        return false;
    const QString renderDirectory = QStringLiteral("%1/").arg(renderDir.path());

    QTemporaryFile scene(renderDirectory + QLatin1String("MayaTemp"));
    if (!scene.open())
        return false;
    const QString scenePath = QStringLiteral("%1%2").arg(renderDirectory, QFileInfo(scene.fileName()).fileName());

    const bool copied = copyDevice(device(), &scene) && scene.flush();
    scene.close();
    if (!copied || scene.error() != QFileDevice::NoError)
        return false;

    const QImage picture = MayaSceneRenderer::render(renderDirectory, scenePath);
    if (picture.isNull())
        return false;
    *image = picture;
    return true;
}
