// What a scene's size costs before reading, and what a thumbnail costs.
//
// 1. size() of a 500 MB Maya ASCII scene whose resolution comes last, through
//    QImageReader and the plug-in, and the scanner alone on the same bytes
//    in memory; then a 500 MB Maya binary scene, whose large chunks are
//    stepped over.
// 2. scene2png -s 256 of a 1920 x 1080 scene against the same scene saved at
//    256 x 144, both drawn by mayapreview, and against mayapreview drawing
//    it at 256 x 144 by itself: what scene2png adds to the render.
//
// Run from the build tree: bin/bench_sizes [repetitions]

#include "sceneinfo/sceneresolution.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Builds made-up scenes in a temporary directory, then prints median times for asking their size
// and for turning a small one into a picture. Three writers produce files of about this many
// bytes; these are read inside this process, through the plug-in or by the bare scanner. The
// drawing figures come from child processes instead, timed from launch to exit. Both halves rest
// on the directory tree that main lays out first, so the plug-in, its configuration and the
// library path have to be in place before a scene is read. A failed setup step that is checked
// there ends the run through qFatal.
constexpr qint64 SceneBytes = 500ll * 1000 * 1000;

double median(std::vector<double> v)
{
    // Sorts its own copy, so the caller's order stays. An even count gives the upper of the two
    // middle values: four times yield index 2, the third smallest. The list must not be empty.
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// Mesh data in one long statement, then the resolution, as Maya writes it.
bool writeLargeAsciiScene(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("//Maya ASCII 2020 scene\nrequires maya \"2020\";\ncreateNode mesh -n \"bigShape\";\n"
               "\tsetAttr -s 40000000 \".vt\";\n\tsetAttr \".vt[0:39999999]\"");
    QByteArray row;
    for (int i = 0; i < 4096; ++i)
        row += " 0.25 -1.5 3.125";
    row += '\n';
    qint64 written = file.size();
    // Whole rows are written, 4096 triples of 16 characters and a newline, or 65,537 bytes each.
    // The loop stops at the first row that reaches the mark, so the file may end up to a row
    // beyond it.
    while (written < SceneBytes - 200)
        written += file.write(row);
    // The leading semicolon ends the setAttr opened at the top of the file. Without it the select
    // line would still belong to the mesh data.
    file.write(";\nselect -ne :defaultResolution;\n\tsetAttr \".w\" 1920;\n\tsetAttr \".h\" 1080;\n");
    return file.error() == QFileDevice::NoError;
}

// The same size in short statements: the scanner looks at every one.
bool writeManyStatementsScene(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("//Maya ASCII 2020 scene\nrequires maya \"2020\";\n");
    QByteArray block;
    // One block holds 3000 statements, three for each node. The names node0 to node999 recur from
    // block to block; this scene is only scanned for its size here, not drawn.
    for (int i = 0; i < 1000; ++i)
        block += "createNode transform -n \"node" + QByteArray::number(i) + "\";\n"
                 "\tsetAttr \".t\" -type \"double3\" 1.5 -2.25 3;\n\tsetAttr \".v\" no;\n";
    qint64 written = file.size();
    while (written < SceneBytes - 200)
        written += file.write(block);
    file.write("select -ne :defaultResolution;\n\tsetAttr \".w\" 1920;\n\tsetAttr \".h\" 1080;\n");
    return file.error() == QFileDevice::NoError;
}

// Lays out a leaf as a 4-byte id, four zero bytes, a big-endian 64-bit size and the data, then
// zeros up to a multiple of 8. The size field leaves the padding out: the 18 characters of
// ":defaultResolution" are recorded as 18 but take 16 + 18 + 6 = 40 bytes.
QByteArray chunk(const char *id, const QByteArray &data)
{
    QByteArray c(id, 4);
    c += QByteArray(4, '\0');
    const quint64 size = qToBigEndian(quint64(data.size()));
    c += QByteArray(reinterpret_cast<const char *>(&size), 8);
    c += data;
    c += QByteArray(int((8 - data.size() % 8) % 8), '\0');
    return c;
}

// FOR8: one mesh form of 500 MB, then the SLCT form of defaultResolution.
bool writeLargeBinaryScene(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const qint64 meshData = SceneBytes - 1000;
    auto be64 = [](quint64 v) { v = qToBigEndian(v); return QByteArray(reinterpret_cast<const char *>(&v), 8); };
    auto dble = [&](const char *name, double value) {
        quint64 bits;
        // Copies the bit pattern, since passing the double itself to be64 would convert its value
        // to an integer. For "w" the data is 1 + 1 + 1 + 8 = 11 bytes, so the chunk takes 32.
        memcpy(&bits, &value, 8);
        return chunk("DBLE", QByteArray(name) + '\0' + '\x20' + be64(bits));
    };
    // The literal is split because "b" is a hex digit and would otherwise be read as part of the
    // \x escape. The explicit length of 10 keeps the closing zero byte.
    const QByteArray crea = chunk("CREA", QByteArray("\x80" "bigShape\0", 10));
    const QByteArray slct = QByteArray("SLCT") + chunk("SLCT", ":defaultResolution") + dble("w", 1920) + dble("h", 1080);
    // Sizes are added from the inside out, because each header is written before its contents. A
    // form's size counts its 4-byte type but not its own 16-byte header. With crea at 32 bytes and
    // slct at 108, meshLeaf is 499,999,016, meshForm 499,999,052 and top 499,999,196.
    const quint64 meshLeaf = 16 + quint64(meshData);
    const quint64 meshForm = 4 + crea.size() + meshLeaf;
    const quint64 top = 4 + (16 + meshForm) + (16 + slct.size());
    file.write(QByteArray("FOR8") + QByteArray(4, '\0') + be64(top) + "Maya");
    file.write(QByteArray("FOR8") + QByteArray(4, '\0') + be64(meshForm) + "DMSH" + crea);
    // This leaf is written by hand rather than through chunk(), which would hold the whole mesh in
    // memory. Its 499,999,000 bytes divide by 8, so no padding follows; a changed meshData must
    // keep that or add the zeros.
    file.write(QByteArray("MESH") + QByteArray(4, '\0') + be64(quint64(meshData)));
    const QByteArray block(1 << 20, '\x3f');
    for (qint64 left = meshData; left > 0; left -= block.size())
        file.write(block.constData(), qMin<qint64>(left, block.size()));
    file.write(QByteArray("FOR8") + QByteArray(4, '\0') + be64(quint64(slct.size())) + slct);
    return file.error() == QFileDevice::NoError;
}

void benchSize(const QString &label, const QString &path, int repetitions)
{
    std::vector<double> ms;
    QSize size;
    for (int i = 0; i < repetitions; ++i) {
        // The timer starts before the reader is built, so opening the file and finding the plug-in
        // count too. A size that cannot be read does not stop the run; it prints as -1 x -1.
        QElapsedTimer timer;
        timer.start();
        QImageReader reader(path);
        size = reader.size();
        ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    const double m = median(ms);
    // Bytes / 1000 / milliseconds gives MB/s: 500,000,000 bytes in 100 ms print as 5000. The
    // nominal SceneBytes is used, not the length of the file.
    printf("size() of a %lld MB %s scene: %d x %d in %.1f ms median, %.0f MB/s\n",
           SceneBytes / 1000000, qPrintable(label), size.width(), size.height(), m, SceneBytes / 1e3 / m);
}

void benchScannerInMemory(const QString &path, int repetitions)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // Loaded before timing starts, so the disk has no part in the figure. The whole scene stays in
    // memory until the function returns.
    const QByteArray bytes = file.readAll();
    std::vector<double> ms;
    SceneInfo::Resolution r;
    for (int i = 0; i < repetitions; ++i) {
        QElapsedTimer timer;
        timer.start();
        SceneInfo::ResolutionScanner scanner;
        // Feeds pieces of 1 MiB, the last one cut to what is left, and stops early once the
        // scanner is done. The rate printed below still divides the full length by the time.
        for (qsizetype at = 0; at < bytes.size() && !scanner.done(); at += 1 << 20)
            scanner.feed(bytes.constData() + at, size_t(qMin<qsizetype>(1 << 20, bytes.size() - at)));
        r = scanner.resolution();
        ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    const double m = median(ms);
    printf("scanner alone, in memory, ASCII: %d x %d in %.1f ms median, %.0f MB/s\n", r.width, r.height, m,
           bytes.size() / 1e3 / m);
}

// Returns the milliseconds from before the process is set up until it has ended, so start-up is
// included. A program that cannot start or exits with a nonzero code aborts the bench, which keeps
// failed runs out of the medians.
double timeProgram(const QString &program, const QStringList &args, const QString &tmp)
{
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Temporary files go to the bench's own directory, and an inherited QT_PLUGIN_PATH is dropped
    // so that it cannot lead the child to other plug-ins.
    env.insert(QStringLiteral("TMPDIR"), tmp);
    env.remove(QStringLiteral("QT_PLUGIN_PATH"));
    process.setProcessEnvironment(env);
    process.start(program, args);
    // -1 lifts the default limit of 30 seconds, which a slow render could pass.
    if (!process.waitForFinished(-1) || process.exitCode() != 0)
        qFatal("%s failed: %s", qPrintable(program), process.readAllStandardError().constData());
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // At least one repetition, also for text that atoi turns into 0, because median() needs a
    // value.
    const int repetitions = argc > 1 ? std::max(1, atoi(argv[1])) : 9;
    const QString bin = QCoreApplication::applicationDirPath();

    // A tree of the benchmark's own: scene2png beside a plug-in directory
    // whose configuration names the built mayapreview.
    QTemporaryDir root;
    const QString plugins = root.filePath(QStringLiteral("plugins/imageformats"));
    QDir().mkpath(plugins);
    QDir().mkpath(root.filePath(QStringLiteral("bin")));
    QDir().mkpath(root.filePath(QStringLiteral("tmp")));
    if (!QFile::copy(bin + QLatin1String("/../plugins/imageformats/libqmaya.so"), plugins + QLatin1String("/libqmaya.so"))
        || !QFile::copy(bin + QLatin1String("/scene2png"), root.filePath(QStringLiteral("bin/scene2png"))))
        qFatal("run from the build tree: the plug-in and scene2png are needed");
    writeFile(plugins + QLatin1String("/mayaconfig.ini"),
              "<MayaRender>\n" + QFile::encodeName(bin + QLatin1String("/mayapreview")) + '\n');
    QCoreApplication::addLibraryPath(root.filePath(QStringLiteral("plugins")));

    const QString ascii = root.filePath(QStringLiteral("large.ma"));
    const QString binary = root.filePath(QStringLiteral("large.mb"));
    if (!writeLargeAsciiScene(ascii) || !writeLargeBinaryScene(binary))
        qFatal("cannot write the large scenes");
    benchSize(QStringLiteral("Maya ASCII (one long statement)"), ascii, repetitions);
    benchScannerInMemory(ascii, repetitions);
    // Reuses the path, and opening it for writing truncates the first scene, so no more than two
    // large files are on disk at once.
    if (!writeManyStatementsScene(ascii))
        qFatal("cannot write the large scenes");
    benchSize(QStringLiteral("Maya ASCII (short statements)"), ascii, repetitions);
    benchScannerInMemory(ascii, repetitions);
    QFile::remove(ascii);
    benchSize(QStringLiteral("Maya binary"), binary, repetitions);
    QFile::remove(binary);

    // Only the drawing half needs mayapreview, so its absence ends the run with success after the
    // size figures.
    if (!QFile::exists(bin + QLatin1String("/mayapreview"))) {
        printf("mayapreview is not built: no thumbnail figures\n");
        return 0;
    }
    QByteArray body = "//Maya ASCII 2020 scene\nrequires maya \"2020\";\n"
                      "createNode transform -n \"cam\";\n\tsetAttr \".t\" -type \"double3\" 3 2.5 4;\n"
                      "\tsetAttr \".r\" -type \"double3\" -27 37 0;\n"
                      "createNode camera -n \"camShape\" -p \"cam\";\n\tsetAttr \".rnd\" yes;\n";
    // Spreads 40 spheres over rows of seven: x runs from -3 to 3 and z from -3 to 2, with the
    // last, i = 39, at x 1, z 2. Each mesh gets its shape through the connection from its
    // polySphere.
    for (int i = 0; i < 40; ++i) {
        body += "createNode transform -n \"s" + QByteArray::number(i) + "\";\n\tsetAttr \".t\" -type \"double3\" "
            + QByteArray::number((i % 7) - 3) + " 0 " + QByteArray::number((i / 7) - 3) + ";\n"
            "createNode mesh -n \"s" + QByteArray::number(i) + "Shape\" -p \"s" + QByteArray::number(i) + "\";\n"
            "createNode polySphere -n \"ps" + QByteArray::number(i) + "\";\n\tsetAttr \".r\" 0.45;\n\tsetAttr \".sa\" 48;\n\tsetAttr \".sh\" 48;\n"
            "connectAttr \"ps" + QByteArray::number(i) + ".out\" \"s" + QByteArray::number(i) + "Shape.i\";\n";
    }
    const QString hd = root.filePath(QStringLiteral("hd.ma"));
    const QString small = root.filePath(QStringLiteral("small.ma"));
    const QByteArray resolution = "select -ne :defaultResolution;\n\tsetAttr \".w\" %1;\n\tsetAttr \".h\" %2;\n";
    // replace() edits in place, so each scene fills in a copy of the template. Both sizes are
    // 16:9, 1920 / 256 and 1080 / 144 both being 7.5, so the pictures differ in scale but not in
    // proportions.
    writeFile(hd, body + QByteArray(resolution).replace("%1", "1920").replace("%2", "1080"));
    writeFile(small, body + QByteArray(resolution).replace("%1", "256").replace("%2", "144"));

    const QString program = root.filePath(QStringLiteral("bin/scene2png"));
    const QString tmp = root.filePath(QStringLiteral("tmp"));
    const QString out = root.filePath(QStringLiteral("out.png"));
    const QString renderer = bin + QLatin1String("/mayapreview");
    const QStringList bareRender = {QStringLiteral("-x"), QStringLiteral("256"), QStringLiteral("-y"), QStringLiteral("144"),
                                    QStringLiteral("-rd"), tmp, hd};
    std::vector<double> thumb, native, full, bare;
    // The four commands take turns within each round, so a machine that slows down or speeds up
    // during the run affects them about equally.
    for (int i = 0; i < repetitions; ++i) {
        thumb.push_back(timeProgram(program, {QStringLiteral("-s"), QStringLiteral("256"), hd, out}, tmp));
        native.push_back(timeProgram(program, {small, out}, tmp));
        full.push_back(timeProgram(program, {hd, out}, tmp));
        bare.push_back(timeProgram(renderer, bareRender, tmp));
    }
    const double t = median(thumb), n = median(native), f = median(full), b = median(bare);
    printf("scene2png -s 256 of a 1920 x 1080 scene: %.1f ms median\n", t);
    printf("scene2png of the same scene saved at 256 x 144: %.1f ms median\n", n);
    printf("scene2png of the 1920 x 1080 scene at full size: %.1f ms median\n", f);
    printf("mayapreview -x 256 -y 144 of the 1920 x 1080 scene by itself: %.1f ms median\n", b);
    // Medians of 120 ms and 100 ms would print 1.20. The limit is only printed: a higher ratio
    // does not change the exit code.
    printf("thumbnail / native small render: %.2f (at most 1.25 wanted)\n", t / n);
    printf("scene2png -s 256 / mayapreview at 256 by itself: %.2f\n", t / b);
    return 0;
}
