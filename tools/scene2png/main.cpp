// scene2png: converts any picture Qt can read, Maya scenes included, to PNG.
#include "scene2png/batch.h"
#include "scene2png/converter.h"
#include "formats/scenefacts.h"
#include "scene2png/thumbnailcache.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

namespace {

// Turns the command line into one ConvertOptions, has the picture converted to PNG in memory, and
// writes the bytes out as a separate last step. Arguments are checked before any conversion
// starts, so a usage error costs no rendering and leaves the output untouched. The ExitStatus
// values double as the process's exit codes, and messages about failures go to standard error
// because standard output may carry the PNG itself.
const char programName[] = "scene2png";

// Hands the status back so that main can report and leave in one return statement.
int fail(ExitStatus status, const QString &file, const QString &reason)
{
    fprintf(stderr, "%s: %s: %s\n", programName, qPrintable(file), qPrintable(reason));
    return status;
}

int usageError(const QString &message)
{
    fprintf(stderr, "%s: %s\nTry '%s --help'.\n", programName, qPrintable(message), programName);
    return ExitUsage;
}

// The size of thumbnails for the desktop's cache unless -s says otherwise:
// its "large" ones, which file managers show by default.
constexpr int defaultCachedEdge = 256;

// Each job is a process with a pipe: far more than any machine's CPUs, far
// fewer than the descriptors a process may open.
constexpr int maxJobs = 512;

bool parseShard(const QString &text, int *shard, int *shards)
{
    const QStringList parts = text.split(QLatin1Char('/'));
    bool ok = parts.size() == 2;
    if (ok)
        *shard = parts.at(0).toInt(&ok);
    if (ok)
        *shards = parts.at(1).toInt(&ok);
    return ok && *shards >= 1 && *shard >= 0 && *shard < *shards;
}

bool isReportName(const QString &path)
{
    return path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive)
        || path.endsWith(QLatin1String(".json"), Qt::CaseInsensitive);
}

// Ends the process without the libraries' exit handlers and destructors:
// with Qt's libraries loaded they take about a millisecond, some 4% of a
// thumbnail's render, and have nothing left to do once the output is
// written.
[[noreturn]] void endProcess(int status)
{
    fflush(stdout);
    fflush(stderr);
    std::_Exit(status);
}

// Stands in for QCoreApplication::arguments(), which needs an application object that does not
// exist yet. The program name at index 0 must stay, because QCommandLineParser::parse() skips the
// first entry.
QStringList argumentList(int argc, char **argv)
{
    QStringList list;
    for (int i = 0; i < argc; ++i)
        list << QString::fromLocal8Bit(argv[i]);
    return list;
}

} // namespace

int main(int argc, char **argv)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Converts a picture that Qt can read, Maya scenes included, to PNG."));
    const QCommandLineOption sizeOption({QStringLiteral("s"), QStringLiteral("size")},
                                        QStringLiteral("Scale so that the longest edge is <N> pixels."),
                                        QStringLiteral("N"));
    const QCommandLineOption outputOption({QStringLiteral("o"), QStringLiteral("output")},
                                          QStringLiteral("Write to <OUT> (\"-\": standard output)."),
                                          QStringLiteral("OUT"));
    const QCommandLineOption timeoutOption(QStringLiteral("timeout"),
                                           QStringLiteral("Give up after <SECONDS>, ending the renderer."),
                                           QStringLiteral("SECONDS"));
    const QCommandLineOption recursiveOption({QStringLiteral("r"), QStringLiteral("recursive")},
                                             QStringLiteral("Convert the scenes and pictures in the directories named, and below."));
    const QCommandLineOption jobsOption({QStringLiteral("j"), QStringLiteral("jobs")},
                                        QStringLiteral("Convert <N> files at a time; default: one for each CPU."),
                                        QStringLiteral("N"));
    const QCommandLineOption shardOption(QStringLiteral("shard"),
                                         QStringLiteral("Convert only shard <K> of <N> (K from 0): the files whose relative path hashes there."),
                                         QStringLiteral("K/N"));
    const QCommandLineOption reportOption(QStringLiteral("report"),
                                          QStringLiteral("Write each file's result to <FILE> (.csv or .json)."),
                                          QStringLiteral("FILE"));
    const QCommandLineOption galleryOption(QStringLiteral("gallery"),
                                           QStringLiteral("Write a page showing every result to <FILE> (an .html page)."),
                                           QStringLiteral("FILE"));
    const QCommandLineOption cacheOption(QStringLiteral("cache"),
                                         QStringLiteral("Put each thumbnail in the desktop's thumbnail cache."));
    const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Show this help."));
    const QCommandLineOption versionOption(QStringLiteral("version"), QStringLiteral("Show the version."));
    parser.addOptions({sizeOption, outputOption, timeoutOption, recursiveOption, jobsOption, shardOption,
                       reportOption, galleryOption, cacheOption, helpOption, versionOption});
    parser.addPositionalArgument(QStringLiteral("IN"), QStringLiteral("The picture or scene: a path or a file:// URI."));
    parser.addPositionalArgument(QStringLiteral("OUT"), QStringLiteral("The PNG to write; default: IN's base name with .png here."),
                                 QStringLiteral("[OUT]"));

    if (!parser.parse(argumentList(argc, argv)))
        return usageError(parser.errorText());
    if (parser.isSet(helpOption)) {
        printf("Usage: %s [-s N] [--timeout SECONDS] IN [OUT]\n"
               "       %s [-r] [-j N] [--shard K/N] [--report FILE] [--gallery FILE] (-o PATTERN | --cache) IN...\n%s",
               programName, programName, qPrintable(parser.helpText().section(QLatin1Char('\n'), 1)));
        return ExitOk;
    }
    if (parser.isSet(versionOption)) {
        printf("%s %s\n", programName, QMAYA_PROGRAM_VERSION);
        return ExitOk;
    }

    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty())
        return usageError(QStringLiteral("no input given"));

    ConvertOptions options;
    bool ok = true;
    if (parser.isSet(sizeOption)) {
        options.size = parser.value(sizeOption).toInt(&ok);
        if (!ok || options.size <= 0 || options.size > QMayaFormats::MaxPictureEdge)
            return usageError(QStringLiteral("invalid size '%1'").arg(parser.value(sizeOption)));
    }
    if (parser.isSet(timeoutOption)) {
#ifdef Q_OS_WIN
        return usageError(QStringLiteral("--timeout is not available on Windows"));
#endif
        options.timeoutSeconds = parser.value(timeoutOption).toInt(&ok);
        if (!ok || options.timeoutSeconds <= 0)
            return usageError(QStringLiteral("invalid timeout '%1'").arg(parser.value(timeoutOption)));
    }

    // Many files: an output pattern or the cache says where each goes.
    const bool pattern = parser.value(outputOption).contains(QLatin1String("%s"));
    const bool batchOnly = parser.isSet(recursiveOption) || parser.isSet(jobsOption) || parser.isSet(shardOption)
                        || parser.isSet(reportOption) || parser.isSet(galleryOption);
    if (pattern || parser.isSet(cacheOption) || batchOnly) {
        if (!pattern && !parser.isSet(cacheOption))
            return usageError(QStringLiteral("-r, -j, --shard, --report and --gallery need -o with %s or --cache"));
        BatchOptions batch;
        batch.inputs = positional;
        batch.recursive = parser.isSet(recursiveOption);
        batch.outputPattern = pattern ? parser.value(outputOption) : QString();
        batch.toCache = parser.isSet(cacheOption);
        batch.size = options.size;
        if (batch.toCache && batch.size == 0)
            batch.size = defaultCachedEdge;
        if (batch.toCache && ThumbnailCache::flavourFor(batch.size).isEmpty())
            return usageError(QStringLiteral("the thumbnail cache holds no thumbnails of %1 pixels").arg(batch.size));
        batch.timeoutSeconds = options.timeoutSeconds;
        batch.jobs = availableCpus();
        if (parser.isSet(jobsOption)) {
            batch.jobs = parser.value(jobsOption).toInt(&ok);
            if (!ok || batch.jobs <= 0 || batch.jobs > maxJobs)
                return usageError(QStringLiteral("invalid number of jobs '%1'").arg(parser.value(jobsOption)));
        }
        if (parser.isSet(shardOption) && !parseShard(parser.value(shardOption), &batch.shard, &batch.shards))
            return usageError(QStringLiteral("invalid shard '%1' (K/N, 0 <= K < N)").arg(parser.value(shardOption)));
        batch.report = parser.value(reportOption);
        if (parser.isSet(reportOption) && !isReportName(batch.report))
            return usageError(QStringLiteral("the report '%1' must end in .csv or .json").arg(batch.report));
        batch.gallery = parser.value(galleryOption);
        if (parser.isSet(galleryOption) && batch.gallery.isEmpty())
            return usageError(QStringLiteral("empty gallery name"));
        return runBatch(batch);
    }

    if (positional.size() > 2 || (positional.size() == 2 && parser.isSet(outputOption)))
        return usageError(QStringLiteral("too many arguments"));
    options.input = positional.at(0);
    if (positional.size() == 2)
        options.output = positional.at(1);
    else if (parser.isSet(outputOption))
        options.output = parser.value(outputOption);
    else
        options.output = QFileInfo(localPath(options.input)).completeBaseName() + QLatin1String(".png");
    if (options.output.isEmpty())
        return usageError(QStringLiteral("empty output name"));

    const TimeLimit limit(options.timeoutSeconds);
    QFile input;
    QString reason;
    if (!openInput(options.input, &input, &reason))
        return fail(ExitReadFailed, options.input, reason);
    // The default output name is the input's own for a PNG here, and any
    // name may lead to the input through a link.
    if (options.output != QLatin1String("-") && isOutputTheInput(input, options.output))
        return usageError(QStringLiteral("the output '%1' is the input").arg(options.output));

    // Sandboxed thumbnail hosts may pass on a TMPDIR that the sandbox does
    // not show; the system's own temporary directory is there.
    const QString tmp = qEnvironmentVariable("TMPDIR");
    if (!tmp.isEmpty() && !QFileInfo(tmp).isDir())
        qunsetenv("TMPDIR");

    // The read runs in a process of its own, forked before Qt starts
    // anything in this one, so that a time limit or a stop request can end
    // it with its renderer and remove what it left in TMPDIR.
    Conversion result;
#ifndef Q_OS_WIN
    {
        // Gone before the write, so that a stop signal during a write that
        // waits on a FIFO or a pipe ends the program at once.
        Converter converter;
        if (!converter.problem().isEmpty())
            return fail(ExitReadFailed, options.input, converter.problem());
        result = converter.convert(options, &input, limit);
    }
#else
    QCoreApplication app(argc, argv);
    result = convertToPng(options, &input);
#endif
    if (result.status != ExitOk)
        return fail(result.status, options.input, result.reason);

    if (!writeOutput(options.output, result.png, limit, &reason))
        return fail(ExitWriteFailed, options.output, reason);
    endProcess(ExitOk);
}
