#include "plugin/qtmayahandler.h"

#include "config/mayarenderconfig.h"
#include "render/mayascenerenderer.h"
#include "plugin/qmayalogging.h"
#include "formats/scenefacts.h"
#include "sceneinfo/sceneresolution.h"
#include "formats/scenesignature.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QVariant>

#include <cerrno>
#include <memory>
#include <new>

#if defined(Q_OS_LINUX)
#include <sys/stat.h>
#endif

namespace {

const QByteArray asciiSignature(QMayaFormats::AsciiSignature);
const QByteArray iff32Signature(QMayaFormats::Iff32Form);
const QByteArray iff64Signature(QMayaFormats::Iff64Form);

// A file's own error text, or the system's for the call that just failed
// where the file has none (a failed flush of its buffer leaves it generic).
QString fileError(const QFileDevice *file)
{
    const int systemError = errno;
    if (file->error() != QFileDevice::NoError && file->errorString() != QLatin1String("Unknown error"))
        return file->errorString();
    return qt_error_string(systemError);
}

// The most the read copies of a scene, and what sets it, for the reason
// when a scene is larger.
struct CopyLimit
{
    qint64 bytes = 0;
    QString source;
};

// The configured limit, or the free space of the directory the copy goes to
// where that is less: a copy that fills the disk fails anyway, and takes
// everyone else's room while it runs.
CopyLimit copyLimitFor(const MayaRenderConfig &config, const QString &directory)
{
    CopyLimit limit{config.sceneLimitBytes,
                    QStringLiteral("the limit of %1 MiB set by <MayaSceneLimit> in %2, or its default")
                        .arg(config.sceneLimitBytes >> 20).arg(config.configFile)};
    const QStorageInfo storage(directory);
    const qint64 available = storage.isValid() && storage.isReady() ? storage.bytesAvailable() : -1;
    if (available >= 0 && available < limit.bytes)
        limit = CopyLimit{available, QStringLiteral("the %1 bytes free in %2").arg(available).arg(directory)};
    return limit;
}

QString overLimitReason(const CopyLimit &limit)
{
    return QStringLiteral("the scene is larger than %1").arg(limit.source);
}

// Copies from the device's current position to its end, and fails once more
// than the limit has come. A sequential device only knows its size once it
// reports its end, so no size is trusted.
bool copyDevice(QIODevice *from, QFileDevice *to, const CopyLimit &limit, QString *reason)
{
    constexpr qint64 chunkSize = 1 << 20;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[chunkSize]);
    if (!buffer) {
        *reason = QStringLiteral("out of memory");
        return false;
    }
    qint64 copied = 0;
    for (;;) {
        const qint64 n = from->read(buffer.get(), qMin(chunkSize, limit.bytes - copied + 1));
        if (n < 0) {
            // A closed socket or a finished process ends its stream this way.
            if (from->isSequential() && from->atEnd())
                return true;
            *reason = QStringLiteral("reading the scene failed: %1").arg(from->errorString());
            return false;
        }
        if (n == 0) {
            if (from->atEnd() || !from->waitForReadyRead(-1))
                return true;
            continue;
        }
        if (n > limit.bytes - copied) {
            *reason = overLimitReason(limit);
            return false;
        }
        if (to->write(buffer.get(), n) != n) {
            *reason = fileError(to);
            return false;
        }
        copied += n;
    }
}

// A sequential device hands back unread only what it holds in its buffer,
// so it is scanned as far as this; beyond, the defaults answer.
constexpr qint64 sequentialScanLimit = 1 << 20;
constexpr qint64 scanChunk = 1 << 20;
// The largest edge a renderer is asked for when a scaled size needs a
// larger picture than the one asked for.
constexpr int maxRenderEdge = QMayaFormats::MaxRequestedEdge;

// Reads from the current position as far as the scanner needs, and puts the
// position back, so that read() still gets the whole scene.
SceneInfo::Resolution scanResolution(QIODevice *device)
{
    SceneInfo::ResolutionScanner scanner;
    if (device->isSequential()) {
        const QByteArray head = device->peek(sequentialScanLimit);
        scanner.feed(head.constData(), size_t(head.size()));
        return scanner.resolution();
    }
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[scanChunk]);
    if (!buffer)
        return scanner.resolution();
    const qint64 start = device->pos();
    const qint64 end = device->size();
    while (!scanner.done()) {
        const quint64 skippable = scanner.skippable();
        if (skippable > 0) {
            const qint64 pos = device->pos();
            if (skippable >= quint64(end - pos) || !device->seek(pos + qint64(skippable)))
                break;
            scanner.skip(skippable);
            continue;
        }
        const qint64 n = device->read(buffer.get(), scanChunk);
        if (n <= 0)
            break;
        scanner.feed(buffer.get(), size_t(n));
    }
    device->seek(start);
    return scanner.resolution();
}

// -x and -y among the configured arguments win over the scene, the last of
// each as the renderer takes them.
QSize withConfiguredSize(QSize size, const QStringList &arguments)
{
    for (int i = 0; i + 1 < arguments.size(); ++i) {
        const bool width = arguments.at(i) == QLatin1String("-x");
        if (!width && arguments.at(i) != QLatin1String("-y"))
            continue;
        bool ok = false;
        const int edge = arguments.at(++i).toInt(&ok);
        if (!ok || edge < 1 || edge > QMayaFormats::MaxPictureEdge)
            continue;
        if (width)
            size.setWidth(edge);
        else
            size.setHeight(edge);
    }
    return size;
}

qint64 roundedQuotient(qint64 numerator, qint64 denominator)
{
    return (2 * numerator + denominator) / (2 * denominator);
}

qint64 ceilingQuotient(qint64 numerator, qint64 denominator)
{
    return (numerator + denominator - 1) / denominator;
}

// The size to ask the renderer for: the wanted one when it has the scene's
// aspect within a pixel, else the smallest of the scene's aspect that covers
// it, so that scaling to the wanted size only ever shrinks.
QSize renderSizeFor(const QSize &scene, const QSize &wanted)
{
    const qint64 sw = scene.width(), sh = scene.height();
    const qint64 w = wanted.width(), h = wanted.height();
    QSize size = wanted;
    const bool sameAspect = qAbs(roundedQuotient(w * sh, sw) - h) <= 1
        || qAbs(roundedQuotient(h * sw, sh) - w) <= 1;
    if (!sameAspect) {
        if (w * sh >= h * sw)
            size = QSize(int(w), int(qMin<qint64>(ceilingQuotient(w * sh, sw), INT_MAX)));
        else
            size = QSize(int(qMin<qint64>(ceilingQuotient(h * sw, sh), INT_MAX)), int(h));
    }
    if (size.width() > maxRenderEdge || size.height() > maxRenderEdge)
        size = size.scaled(maxRenderEdge, maxRenderEdge, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    return size;
}

// Qt 6's allocation limit, which the host may have set, for the picture the
// handler itself makes when it scales.
bool withinAllocationLimit(const QSize &size)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    const qint64 limitMiB = QImageReader::allocationLimit();
    if (limitMiB <= 0)
        return true;
    return qint64(size.width()) * size.height() * 4 <= limitMiB * 1024 * 1024;
#else
    return qint64(size.width()) * size.height() * 4 <= qint64(INT_MAX);
#endif
}

// The path a file opened by descriptor reads, where the system tells it:
// only a regular file still at that path, the same file the descriptor
// holds, is taken.
QString pathOfDescriptor(int fd)
{
#if defined(Q_OS_LINUX)
    if (fd < 0)
        return QString();
    const QString target = QFileInfo(QStringLiteral("/proc/self/fd/%1").arg(fd)).symLinkTarget();
    struct stat held, named;
    if (target.isEmpty() || ::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)
        || ::stat(QFile::encodeName(target).constData(), &named) != 0 || held.st_dev != named.st_dev
        || held.st_ino != named.st_ino)
        return QString();
    return target;
#else
    Q_UNUSED(fd);
    return QString();
#endif
}

// The scene file a file device reads, beside which its references and
// textures are found; empty for other devices and for Qt resources.
QString sceneFileOf(QIODevice *device)
{
    const auto *file = qobject_cast<QFile *>(device);
    if (!file || file->fileName().startsWith(QLatin1Char(':')))
        return QString();
    if (file->fileName().isEmpty())
        return pathOfDescriptor(file->handle());
    return QFileInfo(file->fileName()).absoluteFilePath();
}

bool hasSceneSignature(const QByteArray &head)
{
    return head.contains(iff32Signature) || head.contains(iff64Signature) || head.startsWith(asciiSignature);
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

const MayaRenderConfig &QtMayaHandler::config() const
{
    if (!m_config)
        m_config = std::make_unique<MayaRenderConfig>(MayaRenderConfig::load());
    return *m_config;
}

bool QtMayaHandler::canRead() const
{
    if (!canRead(device(), config())) {
        // A scene that cannot be rendered is worth a word; other data is
        // just not this handler's.
        if (device() && hasSceneSignature(device()->peek(12)))
            qCWarning(lcQMaya, "%s", qPrintable(whyNotReadable()));
        return false;
    }
    setFormat(QByteArrayLiteral("ma"));
    return true;
}

bool QtMayaHandler::canRead(QIODevice *device)
{
    return canRead(device, MayaRenderConfig::load());
}

bool QtMayaHandler::canRead(QIODevice *device, const MayaRenderConfig &config)
{
    if (!device) {
        qWarning("QMayaHandler::canRead() called with no device");
        return false;
    }
    const QByteArray head = device->peek(12);
    const bool scene = hasSceneSignature(head);
    // Asked whatever the content, so every probe costs the same.
    const bool renderer = config.rendererExists();
    return scene && renderer;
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
    QString reason;
    if (readScene(image, &reason))
        return true;
    if (!reason.isEmpty())
        qCWarning(lcQMaya, "%s", qPrintable(reason));
    return false;
}

// Empty for a missing device, which canRead() has already warned about.
QString QtMayaHandler::whyNotReadable() const
{
    if (!device())
        return QString();
    if (!hasSceneSignature(device()->peek(12)))
        return QStringLiteral("the data is not a Maya scene");
    const QString &renderPath = config().rendererPath;
    if (renderPath.isEmpty())
        return QStringLiteral("no renderer is configured in %1").arg(config().configFile);
    return QStringLiteral("the configured renderer %1 does not exist").arg(renderPath);
}

bool QtMayaHandler::readScene(QImage *image, QString *reason)
{
    if (!canRead()) {
        // canRead() has said why, unless the data is no scene at all.
        if (device() && !hasSceneSignature(device()->peek(12)))
            *reason = whyNotReadable();
        return false;
    }

    // Scanned before the copy moves the device.
    const bool scaled = m_scaledSize.isValid() && !m_scaledSize.isEmpty();
    const QSize renderSize = scaled ? renderSizeFor(pictureSize(), m_scaledSize) : QSize();
    if (scaled && (!withinAllocationLimit(m_scaledSize) || !withinAllocationLimit(renderSize))) {
        const QSize larger = m_scaledSize.expandedTo(renderSize);
        *reason = QStringLiteral("the picture of %1 x %2 pixels exceeds the allocation limit")
                      .arg(larger.width()).arg(larger.height());
        return false;
    }

    // Qt answers an empty path for a TMPDIR that names no directory, which
    // would put the render directory at the root of the file system.
    const QString tempPath = QDir::tempPath();
    if (tempPath.isEmpty()) {
        *reason = QStringLiteral("the temporary directory does not exist");
        return false;
    }

    // A private directory per read: nobody else can plant or take the
    // picture, concurrent reads cannot meet, and whatever the renderer
    // leaves goes with the directory.
    QTemporaryDir renderDir(tempPath + QLatin1String("/MayaRender-XXXXXX"));
    if (!renderDir.isValid()) {
        *reason = QStringLiteral("cannot make a render directory in %1: %2").arg(tempPath, renderDir.errorString());
        return false;
    }
    const QString renderDirectory = QStringLiteral("%1/").arg(renderDir.path());

    // A scene that says how large it is and is too large is refused before
    // anything is copied.
    const CopyLimit limit = copyLimitFor(config(), renderDir.path());
    if (!device()->isSequential() && device()->size() - device()->pos() > limit.bytes) {
        *reason = QStringLiteral("cannot copy the scene: %1").arg(overLimitReason(limit));
        return false;
    }

    QTemporaryFile scene(renderDirectory + QLatin1String("MayaTemp"));
    if (!scene.open()) {
        *reason = QStringLiteral("cannot copy the scene: %1").arg(scene.errorString());
        return false;
    }
    const QString scenePath = QStringLiteral("%1%2").arg(renderDirectory, QFileInfo(scene.fileName()).fileName());

    QString copyError;
    bool copied = copyDevice(device(), &scene, limit, &copyError);
    if (copied && !scene.flush()) {
        copied = false;
        copyError = fileError(&scene);
    }
    scene.close();
    if (copied && scene.error() != QFileDevice::NoError) {
        copied = false;
        copyError = fileError(&scene);
    }
    if (!copied) {
        *reason = QStringLiteral("cannot copy the scene: %1").arg(copyError);
        return false;
    }

    QImage picture = MayaSceneRenderer::render(config(), renderDirectory, scenePath, reason, renderSize,
                                               sceneFileOf(device()));
    if (picture.isNull())
        return false;
    if (scaled && picture.size() != m_scaledSize) {
        // As QImageReader scales for handlers that cannot.
        picture = picture.scaled(m_scaledSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (picture.isNull()) {
            *reason = QStringLiteral("the picture of %1 x %2 pixels exceeds the allocation limit")
                          .arg(m_scaledSize.width()).arg(m_scaledSize.height());
            return false;
        }
    }
    *image = picture;
    return true;
}

QSize QtMayaHandler::sceneSize() const
{
    if (!m_sceneSize.isValid()) {
        const SceneInfo::Resolution resolution = scanResolution(device());
        m_sceneSize = QSize(resolution.width, resolution.height);
    }
    return m_sceneSize;
}

QSize QtMayaHandler::pictureSize() const
{
    return withConfiguredSize(sceneSize(), config().arguments);
}

QVariant QtMayaHandler::option(ImageOption option) const
{
    if (option == ScaledSize)
        return m_scaledSize;
    if (option != Size || !device() || !device()->isReadable())
        return QVariant();
    if (!m_sceneSize.isValid() && !hasSceneSignature(device()->peek(12)))
        return QVariant();
    return pictureSize();
}

void QtMayaHandler::setOption(ImageOption option, const QVariant &value)
{
    if (option == ScaledSize)
        m_scaledSize = value.toSize();
}

bool QtMayaHandler::supportsOption(ImageOption option) const
{
    return option == Size || option == ScaledSize;
}
