// Times TgaReader against the cost of merely reading the file's bytes into
// memory, and against other TGA decoders on the same files, for large
// pictures at both depths and in all four origins. Each decoder's pixels are
// checked against ours before any figure is printed.
//
// Built with -DQMAYA_BUILD_BENCHMARKS=ON. Usage: bench_tgareader [size [rounds]]
// (defaults: 4096 9). Qt's TGA plug-in and, on Qt 5, KDE's are compared when
// installed (qt6-image-formats-plugins or qt5-image-formats-plugins, and
// kimageformat-plugins).

#include "formats/tgaformat.h"
#include "tga/tgareader.h"

#include <QColor>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageIOHandler>
#include <QImageIOPlugin>
#include <QLibraryInfo>
#include <QPluginLoader>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#if defined(Q_OS_LINUX)
#include <sys/mman.h>
#endif

namespace
{

QByteArray tgaFile(int size, int depth, int descriptor)
{
    namespace Tga = QMayaFormats::Tga;
    QByteArray bytes(int(Tga::HeaderSize), '\0');
    Tga::writeHeader(reinterpret_cast<unsigned char *>(bytes.data()), Tga::TrueColor, unsigned(size),
                     unsigned(size), quint8(depth), quint8(descriptor));
    QByteArray pixels(qsizetype(size) * size * (depth / 8), Qt::Uninitialized);
    QRandomGenerator random(quint32(depth * 256 + descriptor));
    random.fillRange(reinterpret_cast<quint32 *>(pixels.data()), pixels.size() / 4);
    bytes += pixels;
    // Qt's own TGA plug-in refuses files without the TGA 2.0 footer; the
    // other decoders do not read past the pixels.
    QByteArray footer(int(Tga::FooterSize), '\0');
    Tga::writeFooter(reinterpret_cast<unsigned char *>(footer.data()));
    bytes += footer;
    return bytes;
}

// The straightforward decoder: a QColor and a setPixel() call per 24-bit
// pixel, 32-bit rows read straight into the image, and a mirrored() copy for
// every origin but the bottom-left one.
QImage decodePerPixel(QFile &file)
{
    file.seek(0);
    uchar header[18];
    if (file.read(reinterpret_cast<char *>(header), 18) != 18)
        return QImage();
    const int width = header[12] | header[13] << 8;
    const int height = header[14] | header[15] << 8;
    const int depth = header[16];
    file.seek(18 + header[0]);
    QImage image(width, height, QImage::Format_ARGB32);
    if (depth == 24) {
        QByteArray row(width * 3, Qt::Uninitialized);
        for (int y = height - 1; y >= 0; --y) {
            if (file.read(row.data(), row.size()) != row.size())
                return QImage();
            const auto *p = reinterpret_cast<const uchar *>(row.constData());
            for (int x = 0; x < width; ++x) {
                QColor colour;
                colour.setRgb(p[3 * x + 2], p[3 * x + 1], p[3 * x], 255);
                image.setPixel(x, y, colour.rgb());
            }
        }
    } else {
        for (int y = height - 1; y >= 0; --y) {
            if (file.read(reinterpret_cast<char *>(image.scanLine(y)), image.bytesPerLine()) != image.bytesPerLine())
                return QImage();
        }
    }
    return image.mirrored(header[17] & 0x10, header[17] & 0x20);
}

QString pluginsDir()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return QLibraryInfo::path(QLibraryInfo::PluginsPath);
#else
    return QLibraryInfo::location(QLibraryInfo::PluginsPath);
#endif
}

QImageIOPlugin *loadPlugin(const QString &name, std::vector<std::unique_ptr<QPluginLoader>> &loaders)
{
    auto loader = std::make_unique<QPluginLoader>(pluginsDir() + QStringLiteral("/imageformats/") + name);
    auto *plugin = qobject_cast<QImageIOPlugin *>(loader->instance());
    if (!plugin) {
        std::printf("(%s not available: %s)\n", qPrintable(name), qPrintable(loader->errorString()));
        return nullptr;
    }
    loaders.push_back(std::move(loader));
    return plugin;
}

QImage decodeWithPlugin(QImageIOPlugin *plugin, QFile &file)
{
    file.seek(0);
    const std::unique_ptr<QImageIOHandler> handler(plugin->create(&file, "tga"));
    QImage image;
    if (!handler || !handler->read(&image))
        return QImage();
    return image;
}

// Reads the file's bytes into fresh memory that asks for transparent huge
// pages, as TgaReader's images do: the floor without the 4 KiB page faults.
QByteArray readIntoHugePages(QFile &file)
{
    file.seek(0);
    QByteArray bytes(file.size(), Qt::Uninitialized);
#if defined(Q_OS_LINUX) && defined(MADV_HUGEPAGE)
    constexpr quintptr HugePage = 2 * 1024 * 1024;
    const auto begin = reinterpret_cast<quintptr>(bytes.data());
    const quintptr first = (begin + HugePage - 1) & ~(HugePage - 1);
    const quintptr last = (begin + quintptr(bytes.size())) & ~(HugePage - 1);
    if (last > first)
        madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
#endif
    if (file.read(bytes.data(), bytes.size()) != bytes.size())
        return QByteArray();
    return bytes;
}

QString verdict(const QImage &theirs, const QImage &ours)
{
    if (theirs.isNull())
        return QStringLiteral("refused");
    const QImage converted = theirs.convertToFormat(QImage::Format_ARGB32);
    if (converted == ours)
        return QStringLiteral("identical");
    if (converted == ours.mirrored(true, false))
        return QStringLiteral("DIFFERENT: ignores right-to-left");
    if (converted == ours.mirrored(false, true))
        return QStringLiteral("DIFFERENT: rows upside down");
    return QStringLiteral("DIFFERENT");
}

struct Decoder
{
    QString name;
    std::function<QImage()> decode;
    std::vector<double> milliseconds;
    QString verdict;
};

// The kernel's transparent huge page settings, which decide whether
// TgaReader asks for huge pages and so whether its figures include them.
QByteArray hugePageSettings()
{
    QByteArray settings;
    for (const char *name : {"enabled", "defrag"}) {
        QFile file(QStringLiteral("/sys/kernel/mm/transparent_hugepage/") + QLatin1String(name));
        if (file.open(QIODevice::ReadOnly))
            settings += QByteArray(name) + ": " + file.readLine(256).trimmed() + "  ";
    }
    return settings.isEmpty() ? QByteArray("no transparent huge pages") : settings.trimmed();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int size = argc > 1 ? std::atoi(argv[1]) : 4096;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 9;
    if (size < 1 || size > 65535 || rounds < 1) {
        std::fprintf(stderr, "usage: %s [size (1..65535) [rounds]]\n", argv[0]);
        return 2;
    }

    std::vector<std::unique_ptr<QPluginLoader>> loaders;
    QImageIOPlugin *qtTga = loadPlugin(QStringLiteral("libqtga"), loaders);
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    QImageIOPlugin *kdeTga = loadPlugin(QStringLiteral("kimg_tga"), loaders);
#else
    QImageIOPlugin *kdeTga = nullptr; // KDE's TGA plug-in exists for Qt 5 only here
#endif

    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary directory: %s\n", qPrintable(dir.errorString()));
        return 1;
    }

    std::printf("%d x %d pixels, median of %d rounds, Qt %s; ratio = time / time to read the file's bytes\n\n",
                size, size, rounds, qVersion());
    std::printf("huge pages %s\n\n",
                hugePageSettings().constData());
    std::printf("%-6s %-11s %-24s %9s %7s  %s\n", "depth", "origin", "decoder", "ms", "ratio", "pixels");

    const char *origins[] = {"bottom-left", "bottom-right", "top-left", "top-right"};
    for (int depth : {24, 32}) {
        for (int origin = 0; origin < 4; ++origin) {
            const int descriptor = (origin << 4) | (depth == 32 ? 8 : 0);
            const QString path = dir.filePath(QStringLiteral("picture.tga"));
            {
                QFile out(path);
                if (!out.open(QIODevice::WriteOnly) || out.write(tgaFile(size, depth, descriptor)) < 0) {
                    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
                    return 1;
                }
            }
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            // The reader deletes its file when it goes; give it a copy.
            const QString readerPath = dir.filePath(QStringLiteral("reader.tga"));
            QFile::remove(readerPath);
            QFile::copy(path, readerPath);
            TgaReader reader(readerPath);

            // What each run made is let go outside the timed part, the same
            // for the bytes as for the images.
            QByteArray bytes;
            std::vector<Decoder> decoders;
            decoders.push_back({QStringLiteral("read the bytes (floor)"), [&] {
                                    file.seek(0);
                                    bytes = file.readAll();
                                    return QImage();
                                }, {}, QString()});
            decoders.push_back({QStringLiteral("read, huge pages"), [&] {
                                    bytes = readIntoHugePages(file);
                                    return QImage();
                                }, {}, QString()});
            decoders.push_back({QStringLiteral("TgaReader"), [&] { return reader.read(); }, {}, QString()});
            decoders.push_back({QStringLiteral("per-pixel + mirrored"), [&] { return decodePerPixel(file); }, {}, QString()});
            if (qtTga)
                decoders.push_back({QStringLiteral("Qt's TGA plug-in"), [&] { return decodeWithPlugin(qtTga, file); }, {}, QString()});
            if (kdeTga)
                decoders.push_back({QStringLiteral("KDE's TGA plug-in"), [&] { return decodeWithPlugin(kdeTga, file); }, {}, QString()});

            const QImage ours = reader.read();
            if (ours.isNull() || ours.size() != QSize(size, size)) {
                std::fprintf(stderr, "TgaReader failed on its own benchmark file\n");
                return 1;
            }
            for (Decoder &decoder : decoders) {
                const QImage theirs = decoder.decode();
                if (bytes.isEmpty())
                    decoder.verdict = verdict(theirs, ours);
                else if (bytes.size() != file.size())
                    decoder.verdict = QStringLiteral("SHORT READ");
                bytes = QByteArray();
            }

            // Rounds interleave the decoders so that drifts of the machine
            // touch them all alike.
            for (int round = 0; round < rounds; ++round) {
                for (Decoder &decoder : decoders) {
                    QElapsedTimer timer;
                    timer.start();
                    const QImage image = decoder.decode();
                    decoder.milliseconds.push_back(timer.nsecsElapsed() / 1e6);
                    bytes = QByteArray();
                }
            }

            const double floor = median(decoders.front().milliseconds);
            for (const Decoder &decoder : decoders) {
                const double ms = median(decoder.milliseconds);
                std::printf("%-6d %-11s %-24s %9.2f %7.2f  %s\n", depth, origins[origin], qPrintable(decoder.name), ms,
                            ms / floor, qPrintable(decoder.verdict));
            }
            std::printf("\n");
            std::fflush(stdout);
        }
    }
    return 0;
}
