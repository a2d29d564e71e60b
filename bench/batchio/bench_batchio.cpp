// What a batch pays for what it leaves besides its pictures.
//
// 1. ThumbnailCache::store and isCurrent of 500 entries in each flavour,
//    full-size pictures of noise (the worst case for the PNG coder), and
//    isCurrent of entries that are stale.
// 2. writeReport of 100000 results, as CSV and as JSON.
// 3. writeGallery of 10000 results.
//
// Run from the build tree: bin/bench_batchio [entries]

#include "scene2png/gallery.h"
#include "scene2png/report.h"
#include "scene2png/thumbnailcache.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// A linear congruential generator whose unsigned state wraps at 32 bits. The seed is fixed, so an
// edge length gives the same picture in each run and timings stay comparable.
QImage noise(int edge)
{
    QImage image(edge, edge, QImage::Format_ARGB32);
    quint32 state = 1;
    for (int y = 0; y < edge; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < edge; ++x) {
            state = state * 1664525u + 1013904223u;
            // Alpha is forced to opaque and only the colour is noise: the first state, 0x3c88596c,
            // becomes the pixel 0xff88596c.
            line[x] = state | 0xff000000u;
        }
    }
    return image;
}

// Builds results in memory only; the scenes and pictures they name do not exist on disk. The comma
// in the names is deliberate work for the CSV report, where such a field needs quoting.
QVector<ConversionResult> results(int count, const QString &dir)
{
    QVector<ConversionResult> list;
    list.reserve(count);
    for (int i = 0; i < count; ++i) {
        ConversionResult r;
        r.relativePath = QStringLiteral("shots/scene, take %1.ma").arg(i);
        r.input = dir + QLatin1Char('/') + r.relativePath;
        r.output = dir + QStringLiteral("/out/scene, take %1.png").arg(i);
        // Every tenth result fails, those with i = 9, 19, 29 and so on, so 100000 results hold
        // 10000 failures. A failure carries a reason and an invalid size, a success a size and no
        // reason.
        r.outcome = i % 10 == 9 ? ConversionResult::Failed : ConversionResult::Done;
        r.reason = r.outcome == ConversionResult::Failed ? QStringLiteral("the renderer ended with status 1") : QString();
        r.size = r.outcome == ConversionResult::Failed ? QSize() : QSize(256, 144);
        r.milliseconds = 1000 + i;
        list << r;
    }
    return list;
}

double seconds(const QElapsedTimer &timer)
{
    return timer.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // At least one entry, since the times below are divided by this count; text that is not a
    // number becomes 0 and then 1.
    const int entries = argc > 1 ? qMax(1, atoi(argv[1])) : 500;
    QTemporaryDir dir;
    const ThumbnailCache cache(dir.filePath(QStringLiteral("thumbnails")));
    QStringList files;
    for (int i = 0; i < entries; ++i) {
        // The scenes have to exist before anything is stored for them. One header line is enough,
        // because the picture is handed to the cache and not rendered from the file.
        files << dir.filePath(QStringLiteral("scene %1.ma").arg(i));
        QFile file(files.last());
        if (!file.open(QIODevice::WriteOnly) || file.write("//Maya ASCII 2020 scene\n") < 0)
            return 1;
    }

    printf("%-10s %12s %14s %14s\n", "flavour", "store ms", "isCurrent ms", "stale ms");
    for (int edge : {128, 256, 512, 1024}) {
        const QString flavour = ThumbnailCache::flavourFor(edge);
        // Made before the clock starts, so that only the cache's work is measured.
        const QImage picture = noise(edge);
        QString error;
        QElapsedTimer timer;
        timer.start();
        for (const QString &file : files) {
            if (!cache.store(file, flavour, picture, &error)) {
                fprintf(stderr, "%s\n", qPrintable(error));
                return 1;
            }
        }
        const double store = seconds(timer);
        timer.restart();
        // Counts the hits, and a single miss ends the benchmark: a time that mixed current and
        // stale entries would mean nothing.
        int current = 0;
        for (const QString &file : files)
            current += cache.isCurrent(file, flavour);
        const double check = seconds(timer);
        if (current != entries)
            return 1;
        // Touching the files makes every entry stale: isCurrent still reads each one.
        for (const QString &file : files) {
            // Appending three bytes changes the size as well as the modification time, so the
            // change does not hang on the resolution of the file system's clock. The next flavour
            // is stored after this, from the files as they are by then.
            QFile f(file);
            if (!f.open(QIODevice::Append) || f.write("//\n") < 0)
                return 1;
        }
        timer.restart();
        int stale = 0;
        for (const QString &file : files)
            stale += !cache.isCurrent(file, flavour);
        const double staleCheck = seconds(timer);
        if (stale != entries)
            return 1;
        // Seconds for the whole set become milliseconds per entry: 2.5 s for 500 entries prints as
        // 5.000.
        printf("%-10s %12.3f %14.3f %14.3f   (per entry, %d entries of %dx%d noise)\n", qPrintable(flavour),
               store * 1e3 / entries, check * 1e3 / entries, staleCheck * 1e3 / entries, entries, edge, edge);
    }

    QString error;
    // Built once and outside the timers; both report formats are written from the same list.
    const QVector<ConversionResult> many = results(100000, dir.path());
    // The two calls differ in nothing but the path, so the file name's suffix is what selects CSV
    // or JSON.
    for (const char *name : {"report.csv", "report.json"}) {
        const QString path = dir.filePath(QLatin1String(name));
        QElapsedTimer timer;
        timer.start();
        if (!writeReport(path, many, &error))
            return 1;
        printf("writeReport %-12s %8.1f ms for %d results, %lld bytes\n", name, seconds(timer) * 1e3, int(many.size()),
               QFileInfo(path).size());
    }
    // A tenth of the report's count, with the same share of failures: 9000 pictures and 1000
    // errors.
    const QVector<ConversionResult> gallery = results(10000, dir.path());
    QElapsedTimer timer;
    timer.start();
    if (!writeGallery(dir.filePath(QStringLiteral("index.html")), gallery, &error))
        return 1;
    printf("writeGallery %20.1f ms for %d results, %lld bytes\n", seconds(timer) * 1e3, int(gallery.size()),
           QFileInfo(dir.filePath(QStringLiteral("index.html"))).size());
    return 0;
}
