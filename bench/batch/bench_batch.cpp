// What one batch run saves: a library of scenes thumbnailed at 256 pixels
// by one scene2png run on every CPU, by one run with -j 1, and by as many
// scene2png processes as scenes, one after another; all drawn by
// mayapreview. Prints files per second and the speed-ups.
//
// Run from the build tree: bin/bench_batch [scenes]   (default 1000)

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <sched.h>

namespace {

// False covers both a file that cannot be opened and a write that took fewer bytes than given. The
// QFile closes itself on return, so a child process started later finds the whole file.
bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// The two rotations step by 7 and 11 degrees per scene, so neighbouring files give different
// pictures: scene 100 is turned by 700 % 360 = 340 and 1100 % 360 = 20 degrees. The pattern
// repeats after 360 scenes.
QByteArray scene(int i)
{
    return "//Maya ASCII 2020 scene\n"
           "createNode transform -n \"pCube1\";\n"
           "\tsetAttr \".r\" -type \"double3\" " + QByteArray::number(i * 7 % 360) + " " + QByteArray::number(i * 11 % 360) + " 0;\n"
           "createNode mesh -n \"pCubeShape1\" -p \"pCube1\";\n"
           "createNode polyCube -n \"polyCube1\";\n"
           "connectAttr \"polyCube1.out\" \"pCubeShape1.i\";\n"
           "select -ne :defaultResolution;\n\tsetAttr \".w\" 1920;\n\tsetAttr \".h\" 1080;\n";
}

// Counts the CPUs this process may run on, which under taskset or a cpuset can be fewer than the
// machine has. Falls back to 1 when the mask cannot be read.
int cpus()
{
    cpu_set_t set;
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

// Seconds the command took, or -1 when it failed.
double timed(const QString &program, const QStringList &args, const QString &dir)
{
    QProcess process;
    process.setWorkingDirectory(dir);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The clock starts before the process does, so the cost of launching is part of the result;
    // the run with one process per scene depends on that.
    QElapsedTimer clock;
    clock.start();
    process.start(program, args);
    // No time limit, as a large batch may take minutes. A program that cannot be started also ends
    // up here, because waitForFinished then returns false.
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return -1;
    return clock.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? atoi(argv[1]) : 1000;
    const QString bin = QCoreApplication::applicationDirPath();
    QTemporaryDir tree;
    // The temporary tree repeats the bin and plugins/imageformats layout of the build tree, so
    // that the copied plugin can have its own mayaconfig.ini beside it, naming the build tree's
    // mayapreview, without touching the build tree.
    QDir().mkpath(tree.filePath(QStringLiteral("bin")));
    QDir().mkpath(tree.filePath(QStringLiteral("plugins/imageformats")));
    const QString program = tree.filePath(QStringLiteral("bin/scene2png"));
    if (!QFile::copy(bin + QLatin1String("/scene2png"), program)
        || !QFile::copy(bin + QLatin1String("/../plugins/imageformats/libqmaya.so"),
                        tree.filePath(QStringLiteral("plugins/imageformats/libqmaya.so")))
        || !writeFile(tree.filePath(QStringLiteral("plugins/imageformats/mayaconfig.ini")),
                      "<MayaRender>\n" + QFile::encodeName(bin) + "/mayapreview\n")) {
        fprintf(stderr, "bench_batch: run it from the build tree's bin directory\n");
        return 1;
    }
    const QString lib = tree.filePath(QStringLiteral("library"));
    QStringList scenes;
    for (int i = 0; i < count; ++i) {
        // A hundred scenes to a folder: scene 250 lands in "folder 2". The spaces in the names are
        // harmless, as arguments are passed as a list and not through a shell.
        const QString dir = lib + QStringLiteral("/folder %1").arg(i / 100);
        QDir().mkpath(dir);
        scenes << dir + QStringLiteral("/scene %1.ma").arg(i);
        writeFile(scenes.last(), scene(i));
    }
    // Set before the first child starts, since children inherit the environment as it is then.
    // Temporary files that follow TMPDIR go into the tree and vanish with it.
    qputenv("TMPDIR", tree.path().toLocal8Bit());

    const int cores = cpus();
    // Both batch runs differ only in the job count and the output directory, so neither meets the
    // other's pictures.
    const auto batch = [&](const QString &jobs, const QString &out) {
        return timed(program, {QStringLiteral("-r"), QStringLiteral("-s"), QStringLiteral("256"), QStringLiteral("-j"), jobs,
                               QStringLiteral("-o"), out + QLatin1String("/%s.png"), lib}, tree.path());
    };
    const double all = batch(QString::number(cores), tree.filePath(QStringLiteral("all")));
    const double one = batch(QStringLiteral("1"), tree.filePath(QStringLiteral("one")));
    QDir().mkpath(tree.filePath(QStringLiteral("separate")));
    double separate = 0;
    // Adds up the time of each process alone, leaving out the loop's own work. A failure turns the
    // sum into -1, which also ends the loop.
    for (int i = 0; i < count && separate >= 0; ++i) {
        const double t = timed(program, {QStringLiteral("-s"), QStringLiteral("256"), scenes.at(i),
                                         tree.filePath(QStringLiteral("separate/%1.png").arg(i))}, tree.path());
        separate = t < 0 ? -1 : separate + t;
    }
    // Has to come before the printing, which divides by these times.
    if (all < 0 || one < 0 || separate < 0) {
        fprintf(stderr, "bench_batch: a conversion failed\n");
        return 1;
    }
    printf("%d scenes at 256 px, %d CPUs\n", count, cores);
    printf("  one run, -j %-3d %8.2f s %8.1f files/s\n", cores, all, count / all);
    printf("  one run, -j 1    %8.2f s %8.1f files/s\n", one, count / one);
    printf("  %d processes    %8.2f s %8.1f files/s\n", count, separate, count / separate);
    // With 40 s for one job, 6.25 s for all and 8 CPUs, this prints 6.40 and 0.80: each CPU gives
    // 80% of what it would under perfect scaling.
    printf("  speed-up over -j 1: %.2f (%.2f x the CPUs); over separate processes: %.2f\n",
           one / all, one / all / cores, separate / all);
    return 0;
}
