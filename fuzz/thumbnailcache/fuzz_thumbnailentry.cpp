// libFuzzer target: every input is a cached thumbnail entry, read back by
// ThumbnailCache::isCurrent for a scene whose URI, modification time and
// size are fixed. An empty chunk of type "uRI!" (length, type and CRC: 12
// bytes) stands for a tEXt chunk of the scene's Thumb::URI, so that inputs
// can hold the right one whatever directory the run uses.
// The first byte picks the flavour. The answer must not change when asked
// again, and the entry must be left as it was.

#include "scene2png/thumbnailcache.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <QtEndian>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>

namespace
{

const time_t sceneMTime = 1000000000;

// One cache and scene per process, so that parallel jobs do not meet.
struct Fixture
{
    Fixture()
        : scene(dir.filePath(QStringLiteral("scene.ma")))
        , cache(dir.filePath(QStringLiteral("thumbnails")))
    {
        QFile file(scene);
        if (!dir.isValid() || !file.open(QIODevice::WriteOnly) || file.write("//Maya ASCII 2020 scene\n") < 0)
            std::abort();
        file.close();
        const struct timespec times[2] = {{sceneMTime, 0}, {sceneMTime, 0}};
        if (::utimensat(AT_FDCWD, QFile::encodeName(scene).constData(), times, 0) != 0)
            std::abort();
        const QByteArray text = "Thumb::URI" + QByteArray(1, '\0') + "file://"
                              + QFile::encodeName(scene).toPercentEncoding("/");
        uriChunk = bigEndian(text.size()) + "tEXt" + text + bigEndian(0);
    }
    static QByteArray bigEndian(int value)
    {
        QByteArray bytes(4, '\0');
        qToBigEndian<quint32>(quint32(value), reinterpret_cast<uchar *>(bytes.data()));
        return bytes;
    }
    QTemporaryDir dir;
    QString scene;
    ThumbnailCache cache;
    QByteArray uriChunk;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const Fixture fixture;
    if (size == 0)
        return 0;
    static const char *const flavours[] = {"normal", "large", "x-large", "xx-large"};
    const QString flavour = QLatin1String(flavours[data[0] % 4]);
    QByteArray entry(reinterpret_cast<const char *>(data) + 1, int(size - 1));
    entry.replace(Fixture::bigEndian(0) + "uRI!" + Fixture::bigEndian(0), fixture.uriChunk);

    const QString path = fixture.cache.pathFor(fixture.scene, flavour);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(entry) != entry.size())
        std::abort();
    file.close();

    const bool current = fixture.cache.isCurrent(fixture.scene, flavour);
    if (fixture.cache.isCurrent(fixture.scene, flavour) != current)
        std::abort();
    if (!file.open(QIODevice::ReadOnly) || file.readAll() != entry)
        std::abort();
    file.remove();
    return 0;
}
