/*
 * Converts many scenes in one run and reports how each of them went. The list of items is built,
 * checked for clashing outputs and cut to this run's shard before the first conversion; then up to
 * the chosen number of jobs run at a time, and the report and gallery are written last. Batch
 * holds the items, and an item's index ties a running job back to its result. An item is settled
 * through record(), whether it was refused, skipped or converted, so the counts and failure
 * messages are made in one place. On Windows the run is refused with a usage error.
 */
#include "scene2png/batch.h"

#include "scene2png/conversionresult.h"
#include "scene2png/converter.h"
#include "scene2png/gallery.h"
#include "scene2png/report.h"
#include "scene2png/thumbnailcache.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPair>
#include <QSet>
#include <QThread>
#include <QVector>
#include <QtEndian>

#include <algorithm>
#include <cstdio>
#include <utility>

#ifndef Q_OS_WIN
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const char programName[] = "scene2png";

} // namespace

// Depends on nothing but the UTF-8 bytes of the path, so separate runs, on separate machines,
// agree on it. Qt's own qHash may be seeded differently in each process and could not be used
// here. The product wraps at 64 bits, which is well defined for unsigned numbers.
quint64 shardHash(const QString &relativePath)
{
    quint64 hash = 14695981039346656037ull;
    for (const char byte : relativePath.toUtf8()) {
        hash ^= quint8(byte);
        hash *= 1099511628211ull;
    }
    return hash;
}

// The remainder is taken unsigned, so the result lies in 0 to shards - 1: a hash of 10 with 4
// shards gives shard 2. shards must be above zero; collect() asks only when there are at least
// two.
int shardOf(const QString &relativePath, int shards)
{
    return int(shardHash(relativePath) % quint64(shards));
}

int availableCpus()
{
#ifdef Q_OS_LINUX
    // The affinity mask counts the processors this process may run on, which can be fewer than the
    // machine has, for instance under taskset.
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
#endif
    return qMax(1, QThread::idealThreadCount());
}

#ifdef Q_OS_WIN
int runBatch(const BatchOptions &)
{
    fprintf(stderr, "%s: converting many files in one run is not available on Windows\n", programName);
    return ExitUsage;
}
#else
namespace {

// What one run takes at most: the list of files is held whole, sorted and
// checked for clashes before the first conversion.
constexpr int maxFiles = 1000000;

// The progress line is drawn again no more often than this.
constexpr int progressMilliseconds = 200;

// One input on its way through the run. A clash set while the list is made is reported by begin(),
// in the item's turn, without a conversion being started.
struct Item
{
    QString found;  // as named, or the root as named and the relative path
    ConversionResult result;
    QString clash;  // why it cannot be converted before it is tried
    bool walked = false; // found in a tree rather than named
};

QString oneLine(const QString &text)
{
    // Line breaks and runs of blanks become single spaces, so a reason of several lines stays one
    // line of output.
    return text.simplified();
}

// Adds the file as named by the user: its relative path is its name.
void addNamed(const QString &name, QVector<Item> *items)
{
    Item item;
    item.found = name;
    const QString path = localPath(name);
    item.result.input = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // The folder is dropped, so "a/x.ma" and "b/x.ma" have the same relative path, and with it the
    // same output; settleOutputs() then fails the second.
    item.result.relativePath = QFileInfo(path).fileName();
    items->append(item);
}

// A directory's device and inode: the same directory whatever link leads there.
using DirIdentity = QPair<quint64, quint64>;

bool identityOf(const QString &dir, DirIdentity *id)
{
    struct stat status;
    if (::stat(QFile::encodeName(dir).constData(), &status) != 0)
        return false;
    *id = DirIdentity(quint64(status.st_dev), quint64(status.st_ino));
    return true;
}

// Walks the tree below root, following links, each directory once however
// many links lead there, so that a loop ends; files are taken by suffix.
// A directory that cannot be listed is a failure of its own.
bool walkTree(const QString &root, const QSet<QString> &suffixes, QVector<Item> *items)
{
    const QString rootPath = localPath(root);
    QSet<DirIdentity> visited;
    // The empty path stands for root itself. Paths are held relative to root because outputs and
    // shards are worked out from them.
    QStringList pending{QString()};
    while (!pending.isEmpty()) {
        const QString relativeDir = pending.takeLast();
        const QString dirPath = relativeDir.isEmpty() ? rootPath : rootPath + QLatin1Char('/') + relativeDir;
        DirIdentity id;
        if (!identityOf(dirPath, &id) || visited.contains(id))
            continue;
        visited.insert(id);
        QDir dir(dirPath);
        // The directory becomes an item so that it is counted and reported like a failed file. Its
        // relative path also puts it in exactly one shard, so shards of the same tree do not each
        // report it.
        if (!dir.isReadable()) {
            Item item;
            item.found = dirPath;
            item.result.input = QDir::cleanPath(QFileInfo(dirPath).absoluteFilePath());
            item.result.relativePath = relativeDir;
            item.clash = QStringLiteral("cannot list the directory");
            items->append(item);
            continue;
        }
        const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden
                                                        | QDir::System, QDir::Name);
        for (const QFileInfo &entry : entries) {
            const QString relative = relativeDir.isEmpty() ? entry.fileName()
                                                           : relativeDir + QLatin1Char('/') + entry.fileName();
            if (entry.isDir()) {
                pending.append(relative);
                continue;
            }
            // Compared in lower case, so "SHOT.MA" matches a suffix "ma".
            if (!suffixes.contains(entry.suffix().toLower()))
                continue;
            // The list is left incomplete here; collect() then gives up the whole run rather than
            // convert part of a tree.
            if (items->size() >= maxFiles)
                return false;
            Item item;
            item.found = root + QLatin1Char('/') + relative;
            item.result.input = QDir::cleanPath(entry.absoluteFilePath());
            item.result.relativePath = relative;
            item.walked = true;
            items->append(item);
        }
    }
    return true;
}

bool walk(const QString &root, const QSet<QString> &suffixes, QVector<Item> *items)
{
    // Only what this walk adds is sorted, so the inputs keep the order they were named in. The
    // sort also makes it certain which of two clashing files comes later and fails, whatever order
    // the directories were visited in.
    const int first = items->size();
    const bool whole = walkTree(root, suffixes, items);
    // In the order of the relative paths, whatever order the walk took.
    std::sort(items->begin() + first, items->end(), [](const Item &a, const Item &b) {
        return a.result.relativePath < b.result.relativePath;
    });
    return whole;
}

QString outputFor(const QString &pattern, const QString &relativePath)
{
    // With "out/%s.png" and "a/b.ma" this gives out/a/b.ma.png below the working directory. It is
    // made absolute and cleaned just as the inputs are, since settleOutputs() compares the two as
    // plain strings.
    QString output = pattern;
    output.replace(QLatin1String("%s"), relativePath);
    return QDir::cleanPath(QFileInfo(output).absoluteFilePath());
}

// Files found in a tree that are the outputs of other inputs, left from an
// earlier run into the same tree, are no inputs: they would be converted
// again into ever longer names. Two inputs with one output: the later one
// fails, rather than overwrite the other's picture.
void settleOutputs(const BatchOptions &options, QVector<Item> *items)
{
    if (options.outputPattern.isEmpty())
        return;
    // The outputs are gathered in full before any item is dropped, because the file that makes an
    // output may come after it in the list. With a.ma and a.ma.png in a tree and outputs written
    // beside them as "%s.png", a.ma.png is the output of a.ma and is dropped.
    QSet<QString> outputs;
    for (Item &item : *items)
        if (item.clash.isEmpty())
            outputs.insert(item.result.output = outputFor(options.outputPattern, item.result.relativePath));
    QVector<Item> kept;
    QHash<QString, QString> claimed;
    for (Item &item : *items) {
        // A file that would be its own output is kept, so that begin() can fail it with a reason
        // instead of it vanishing from the run. Files named by the user are not dropped either.
        if (item.walked && outputs.contains(item.result.input) && item.result.output != item.result.input)
            continue;
        if (item.clash.isEmpty()) {
            const auto owner = claimed.constFind(item.result.output);
            if (owner != claimed.constEnd())
                item.clash = QStringLiteral("its output %1 is also that of %2").arg(item.result.output, *owner);
            else
                claimed.insert(item.result.output, item.found);
        }
        kept.append(item);
    }
    *items = kept;
}

// Whether the output is at least as new as the input, to the nanosecond
// where the file system keeps them.
bool isNewer(const QString &output, const QString &input)
{
    struct stat out, in;
    // A missing output, or one that is no regular file, counts as not newer, so the input is
    // converted.
    if (::stat(QFile::encodeName(output).constData(), &out) != 0 || !S_ISREG(out.st_mode)
        || ::stat(QFile::encodeName(input).constData(), &in) != 0)
        return false;
    if (out.st_mtim.tv_sec != in.st_mtim.tv_sec)
        return out.st_mtim.tv_sec > in.st_mtim.tv_sec;
    return out.st_mtim.tv_nsec >= in.st_mtim.tv_nsec;
}

// The size a PNG's header gives, without decoding it.
QSize pngSize(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QSize();
    // A PNG starts with 8 bytes of signature, then the length and the name of its first chunk, 4
    // bytes each. The name is thus at byte 12, the width at 16 and the height at 20, both
    // big-endian, and 24 bytes are enough.
    const QByteArray head = file.read(24);
    if (head.size() < 24 || !head.startsWith("\x89PNG\r\n\x1a\n") || head.mid(12, 4) != "IHDR")
        return QSize();
    return QSize(int(qFromBigEndian<quint32>(head.constData() + 16)),
                 int(qFromBigEndian<quint32>(head.constData() + 20)));
}

void printFailure(const QString &file, const QString &reason)
{
    fprintf(stderr, "%s: %s: %s\n", programName, qPrintable(file), qPrintable(reason));
}

// Files done of all, failures, the rate of conversions and the time left,
// drawn over itself on a terminal.
class Progress
{
public:
    // Where stderr is not a terminal the line is not drawn at all, which keeps control codes out
    // of log files.
    explicit Progress(int total)
        : m_total(total), m_shown(isatty(STDERR_FILENO))
    {
        m_clock.start();
    }

    void update(int finished, int converted, int failed, bool force = false)
    {
        // A timer that is not valid means no line is on the screen, so the first update, and the
        // first after clear(), draws at once.
        if (!m_shown || (!force && m_drawn.isValid() && m_drawn.elapsed() < progressMilliseconds))
            return;
        m_drawn.start();
        const double seconds = m_clock.elapsed() / 1000.0;
        // Only conversions that ran count towards the rate; skipped files would make it look far
        // too fast.
        const double rate = seconds > 0 ? converted / seconds : 0;
        QString left = QStringLiteral("?");
        if (rate > 0) {
            // With 100 files, 40 finished and 2 conversions a second, 60 files remain and 30
            // seconds are left, shown as "0:30".
            const qint64 s = qint64((m_total - finished) / rate);
            left = QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
        }
        fprintf(stderr, "\r\033[K%s: %d/%d files, %d failed, %.1f files/s, %s left", programName, finished,
                m_total, failed, rate, qPrintable(left));
        fflush(stderr);
    }

    // Before any other line, so that it starts on a clean line.
    void clear()
    {
        if (m_shown && m_drawn.isValid()) {
            fputs("\r\033[K", stderr);
            // Marks the line as gone, so a second clear() writes nothing.
            m_drawn.invalidate();
        }
    }

private:
    int m_total;
    bool m_shown;
    QElapsedTimer m_clock;
    QElapsedTimer m_drawn;
};

// One run, from the list of files to the exit code. The counts and items are not reset, so an
// object serves a single call of run().
class Batch
{
public:
    explicit Batch(const BatchOptions &options) : m_options(options)
    {
        // Without the cache the flavour stays empty, and is handed to the converter that way.
        if (options.toCache)
            m_flavour = ThumbnailCache::flavourFor(options.size);
    }

    int run();

private:
    bool collect(Converter *converter);
    void convertAll(Converter *converter);
    bool isUpToDate(ConversionResult *result) const;
    void begin(Converter *converter, int index);
    void end(const Converter::Finished &finished);
    void record(int index);
    bool writeSummaries();

    // Held by reference: the caller's options must outlive the batch.
    const BatchOptions &m_options;
    QString m_flavour;
    ThumbnailCache m_cache;
    // Once collect() is done this must not be reordered or resized, as running jobs refer to their
    // items by index.
    QVector<Item> m_items;
    struct Running
    {
        int index;
        TimeLimit limit;
        QElapsedTimer clock;
    };
    // Keyed by the job number the converter gave; an entry lives from begin() to the matching
    // end().
    QHash<int, Running> m_running;
    // m_finished counts settled items, m_converted only those whose conversion was started and has
    // ended, so it is never the larger of the two.
    int m_finished = 0, m_converted = 0, m_done = 0, m_skipped = 0, m_failed = 0;
    // Points to a local of run() and is set only while convertAll() runs; record() uses it and
    // must not be called at other times.
    Progress *m_progress = nullptr;
};

bool Batch::collect(Converter *converter)
{
    QSet<QString> suffixes;
    // Suffixes matter only for files found in a tree. A file named by the user is tried whatever
    // its suffix.
    if (m_options.recursive) {
        QString reason;
        const QStringList readable = converter->readableSuffixes(&reason);
        if (readable.isEmpty()) {
            fprintf(stderr, "%s: cannot tell which files Qt reads: %s\n", programName, qPrintable(reason));
            return false;
        }
        for (const QString &suffix : readable)
            suffixes.insert(suffix);
    }
    for (const QString &input : m_options.inputs) {
        const bool tree = m_options.recursive && QFileInfo(localPath(input)).isDir();
        bool room = m_items.size() < maxFiles;
        if (tree)
            room = walk(input, suffixes, &m_items);
        else if (room)
            addNamed(input, &m_items);
        if (!room) {
            fprintf(stderr, "%s: more than %d files in one run; name fewer\n", programName, maxFiles);
            return false;
        }
    }
    // Done before the shards are split, so each shard given the same inputs sees the same clashes.
    // Split first, two inputs with one output could land in different shards and overwrite each
    // other's picture.
    settleOutputs(m_options, &m_items);
    if (m_options.shards > 1) {
        QVector<Item> mine;
        for (const Item &item : std::as_const(m_items))
            if (shardOf(item.result.relativePath, m_options.shards) == m_options.shard)
                mine.append(item);
        m_items = mine;
    }
    return true;
}

bool Batch::isUpToDate(ConversionResult *result) const
{
    // Each target asked for must be current: with both an output and the cache, one stale copy is
    // enough to convert again.
    if (!m_options.outputPattern.isEmpty() && !isNewer(result->output, result->input))
        return false;
    if (m_options.toCache && !m_cache.isCurrent(result->input, m_flavour))
        return false;
    if (m_options.outputPattern.isEmpty())
        result->output = m_cache.pathFor(result->input, m_flavour);
    // Nothing is decoded for a skipped file, so its size for the summaries comes from the existing
    // picture.
    result->size = pngSize(result->output);
    return true;
}

void Batch::record(int index)
{
    // Called once for each item, from begin() when no conversion was started and from end()
    // otherwise. Neither of them sets Failed: they mark Done or Skipped and leave the outcome of a
    // failure as the item was created with.
    ConversionResult &result = m_items[index].result;
    ++m_finished;
    if (result.outcome == ConversionResult::Done)
        ++m_done;
    else if (result.outcome == ConversionResult::Skipped)
        ++m_skipped;
    if (result.outcome != ConversionResult::Failed)
        return;
    ++m_failed;
    result.reason = oneLine(result.reason);
    // The report and the gallery are then given no picture for a file that failed.
    result.output.clear();
    m_progress->clear();
    printFailure(m_items[index].found, result.reason);
}

// Either starts a conversion or settles the item at once. Each early return goes through record()
// first; without that the file would be missing from the counts.
void Batch::begin(Converter *converter, int index)
{
    Item &item = m_items[index];
    ConversionResult &result = item.result;
    if (!item.clash.isEmpty()) {
        result.reason = item.clash;
        record(index);
        return;
    }
    QFile input;
    if (!openInput(result.input, &input, &result.reason)) {
        record(index);
        return;
    }
    // Before the times are compared: the input is always as new as itself.
    if (!m_options.outputPattern.isEmpty() && isOutputTheInput(input, result.output)) {
        result.reason = QStringLiteral("the output '%1' is the input").arg(result.output);
        record(index);
        return;
    }
    if (isUpToDate(&result)) {
        result.outcome = ConversionResult::Skipped;
        record(index);
        return;
    }
    ConvertOptions options;
    options.input = result.input;
    options.size = m_options.size;
    // With only the cache as target no PNG is asked for and writeTo stays unset.
    options.encodePng = !m_options.outputPattern.isEmpty();
    if (options.encodePng)
        options.writeTo = result.output;
    options.cacheFlavour = m_flavour;
    Running running{index, TimeLimit(m_options.timeoutSeconds), QElapsedTimer()};
    running.clock.start();
    // A negative number means no job was started, and end() will not be called for it, so the item
    // is settled here. The reason has been passed along to be filled in.
    const int job = converter->start(options, &input, running.limit, &result.reason);
    if (job < 0) {
        record(index);
        return;
    }
    m_running.insert(job, running);
}

void Batch::end(const Converter::Finished &finished)
{
    // Taken out of the table, so the job's number is free to be used again.
    const Running running = m_running.take(finished.job);
    ConversionResult &result = m_items[running.index].result;
    const Conversion &conversion = finished.conversion;
    ++m_converted;
    result.reason = conversion.reason;
    result.size = conversion.size;
    if (conversion.status == ExitOk && !m_options.outputPattern.isEmpty()) {
        result.outcome = ConversionResult::Done; // written by the conversion
    } else if (conversion.status == ExitOk) {
        result.output = m_cache.pathFor(result.input, m_flavour);
        result.outcome = ConversionResult::Done;
    }
    // The desktop is told which files cannot be read, so that it stops
    // asking; a thumbnail that could not be stored is no such file.
    if (m_options.toCache && conversion.status == ExitReadFailed) {
        QString error;
        // Failing to store this is reported but changes neither the outcome nor the counts, since
        // the file has failed already.
        if (!m_cache.storeFailure(result.input, oneLine(conversion.reason), &error)) {
            m_progress->clear();
            printFailure(m_items[running.index].found, error);
        }
    }
    // Measured from just before the start until the result is handled here, so waiting in the
    // converter's queue of finished jobs is included.
    result.milliseconds = running.clock.elapsed();
    record(running.index);
}

void Batch::convertAll(Converter *converter)
{
    const int jobs = qMax(1, m_options.jobs);
    int next = 0;
    while (next < m_items.size() || converter->running() > 0) {
        // begin() may settle an item without starting a job, so this goes on through skipped files
        // until enough jobs really run or the list ends.
        while (converter->running() < jobs && next < m_items.size())
            begin(converter, next++);
        m_progress->update(m_finished, m_converted, m_failed);
        // As jobs is at least 1, nothing running here means the list is used up, and the outer
        // condition ends the loop.
        if (converter->running() == 0)
            continue;
        // The wait has a limit so that the progress line is redrawn even while long conversions
        // finish nothing.
        const QVector<Converter::Finished> finished = converter->waitForFinished(progressMilliseconds);
        converter->endIfStopped();
        for (const Converter::Finished &one : finished)
            end(one);
    }
    m_progress->update(m_finished, m_converted, m_failed, true);
    m_progress->clear();
}

bool Batch::writeSummaries()
{
    // In the order of the items, not the order in which the conversions ended, so the summaries do
    // not vary with timing.
    QVector<ConversionResult> results;
    results.reserve(m_items.size());
    for (const Item &item : std::as_const(m_items))
        results.append(item.result);
    bool written = true;
    QString error;
    // A report that cannot be written does not keep the gallery from being tried; either failure
    // makes the result false.
    if (!m_options.report.isEmpty() && !writeReport(m_options.report, results, &error)) {
        printFailure(m_options.report, error);
        written = false;
    }
    if (!m_options.gallery.isEmpty() && !writeGallery(m_options.gallery, results, &error)) {
        printFailure(m_options.gallery, error);
        written = false;
    }
    return written;
}

int Batch::run()
{
    Converter converter;
    if (!converter.problem().isEmpty()) {
        fprintf(stderr, "%s: cannot run conversions: %s\n", programName, qPrintable(converter.problem()));
        return ExitReadFailed;
    }
    if (!collect(&converter))
        return ExitUsage;
    Progress progress(m_items.size());
    m_progress = &progress;
    convertAll(&converter);
    m_progress = nullptr;
    const bool summaries = writeSummaries();
    fprintf(stderr, "%s: %d done, %d skipped, %d failed\n", programName, m_done, m_skipped, m_failed);
    // A summary that could not be written decides the exit code even when conversions failed too;
    // the line above still gives their number.
    if (!summaries)
        return ExitWriteFailed;
    return m_failed > 0 ? ExitReadFailed : ExitOk;
}

} // namespace

int runBatch(const BatchOptions &options)
{
    Batch batch(options);
    return batch.run();
}
#endif // Q_OS_WIN
