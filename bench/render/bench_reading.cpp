// What a read costs on top of its renderer. A renderer that only copies a
// prepared 4096 x 4096 picture into place is timed two ways in the same run:
// through QImageReader and the plug-in, and run by hand followed by reading
// the picture's bytes. Then the memory a large scene costs during its copy.
//
// The memory part runs first, before large pictures raise the peak.
// Run from the build tree: bin/bench_reading [repetitions]

#include "render/mayascenerenderer.h"
#include "formats/tgaformat.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

namespace {

QByteArray tgaFile(int width, int height, int depth, bool topDown)
{
    namespace Tga = QMayaFormats::Tga;
    QByteArray tga(int(Tga::HeaderSize), '\0');
    Tga::writeHeader(reinterpret_cast<unsigned char *>(tga.data()), Tga::TrueColor, unsigned(width),
                     unsigned(height), quint8(depth),
                     quint8((depth == 32 ? 8 : 0) | (topDown ? Tga::TopToBottomBit : 0)));
    const qsizetype pixels = qsizetype(width) * height * (depth / 8);
    tga.reserve(qsizetype(Tga::HeaderSize) + pixels);
    for (qsizetype i = 0; i < pixels; ++i)
        tga += char((i * 7) >> 3);
    return tga;
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

long peakRssKiB()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

long currentRssKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Setup
{
    QTemporaryDir root;
    QString renderer;
    QString picture;
    QString scene;
};

// The renderer's own cost, as the plug-in pays it: start it, let it copy the
// picture into a fresh directory, wait, then read the bytes it left.
double byHand(const Setup &s)
{
    QElapsedTimer timer;
    timer.start();
    QTemporaryDir dir(QDir::tempPath() + QLatin1String("/bench-XXXXXX"));
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    const QString renderDirectory = dir.path() + QLatin1Char('/');
    process.start(s.renderer, MayaSceneRenderer::rendererArguments(QStringList(), renderDirectory, s.scene));
    process.waitForFinished(-1);
    QFile picture(MayaSceneRenderer::picturePath(renderDirectory));
    picture.open(QIODevice::ReadOnly);
    const QByteArray bytes = picture.readAll();
    if (bytes.isEmpty())
        qFatal("the renderer left no picture");
    return timer.nsecsElapsed() / 1e6;
}

double throughPlugin(const Setup &s)
{
    QElapsedTimer timer;
    timer.start();
    const QImage image = QImageReader(s.scene).read();
    if (image.isNull())
        qFatal("the plug-in read nothing");
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int repetitions = argc > 1 ? std::max(1, atoi(argv[1])) : 9;

    Setup s;
    const QString module = QCoreApplication::applicationDirPath() + QLatin1String("/../plugins/imageformats/libqmaya.so");
    const QString plugins = s.root.filePath(QStringLiteral("plugins/imageformats"));
    QDir().mkpath(plugins);
    if (!QFile::copy(module, plugins + QLatin1String("/libqmaya.so")))
        qFatal("cannot find the built plug-in at %s", qPrintable(module));
    QCoreApplication::addLibraryPath(s.root.filePath(QStringLiteral("plugins")));

    s.picture = s.root.filePath(QStringLiteral("picture.tga"));
    s.scene = s.root.filePath(QStringLiteral("scene.ma"));
    s.renderer = s.root.filePath(QStringLiteral("copy-renderer"));
    writeFile(s.scene, "//Maya ASCII 2020 scene\n");
    writeFile(s.renderer, "#!/bin/sh\nrd=; prev=; for a in \"$@\"; do [ \"$prev\" = -rd ] && rd=$a; prev=$a; done\n"
                          "exec cp \"" + s.picture.toLocal8Bit() + "\" \""
                              + MayaSceneRenderer::picturePath(QStringLiteral("${rd}")).toLocal8Bit() + "\"\n");
    QFile::setPermissions(s.renderer, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    writeFile(plugins + QLatin1String("/mayaconfig.ini"), "<MayaRender>\n" + s.renderer.toLocal8Bit() + '\n');

    // A large scene on a file device: the copy streams it, so the extra
    // memory stays far below the scene's own size.
    constexpr qint64 sceneSize = 500ll * 1000 * 1000;
    const QString big = s.root.filePath(QStringLiteral("big.ma"));
    {
        QFile file(big);
        file.open(QIODevice::WriteOnly);
        file.write("//Maya ASCII 2020 scene\n");
        const QByteArray block(1 << 20, 'x');
        while (file.size() < sceneSize)
            file.write(block);
    }
    writeFile(s.picture, tgaFile(64, 64, 32, false));
    QImageReader(s.scene).read();
    const long before = currentRssKiB();
    const long peakBefore = peakRssKiB();
    const QImage image = QImageReader(big).read();
    const long after = currentRssKiB();
    const long peak = peakRssKiB();
    printf("500 MB scene: read %s; RSS before %ld KiB, peak %ld KiB (peak before %ld), after %ld KiB;"
           " extra during the copy at most %ld KiB, after %ld KiB\n",
           image.isNull() ? "failed" : "ok", before, peak, peakBefore, after,
           std::max(0L, peak - std::max(before, peakBefore)), after - before);

    printf("\n%-22s %12s %12s %8s\n", "4096 x 4096 picture", "by hand ms", "plug-in ms", "ratio");
    for (int depth : {24, 32}) {
        for (bool topDown : {false, true}) {
            writeFile(s.picture, tgaFile(4096, 4096, depth, topDown));
            std::vector<double> hand, plugin;
            for (int i = 0; i < repetitions; ++i) {
                hand.push_back(byHand(s));
                plugin.push_back(throughPlugin(s));
            }
            const double h = median(hand), p = median(plugin);
            printf("%2d-bit %-15s %12.1f %12.1f %8.2f\n", depth, topDown ? "top-down" : "bottom-up", h, p, p / h);
        }
    }

    return 0;
}
