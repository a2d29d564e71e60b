#ifndef CONVERTER_H
#define CONVERTER_H

#include <QByteArray>
#include <QDeadlineTimer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVector>

#ifndef Q_OS_WIN
#include <csignal>
#include <functional>
#include <vector>
#include <sys/types.h>
#endif

class QFile;

struct ConvertOptions
{
    QString input;  // a path or a file:// URI
    QString output; // a path, or "-" for standard output
    int size = 0;   // longest edge of the result; 0 keeps the picture's size
    int timeoutSeconds = 0; // 0 waits as long as the renderer runs
    bool encodePng = true;  // false: only the cache entry is wanted
    QString cacheFlavour;   // not empty: the thumbnail goes to the desktop's cache too
    QString writeTo;        // not empty: the PNG is written there, its directory made, rather than handed back
};

enum ExitStatus {
    ExitOk = 0,
    ExitReadFailed = 1,
    ExitUsage = 2,
    ExitWriteFailed = 3,
};

// The time limit of a whole run: reading, converting and writing.
struct TimeLimit
{
    explicit TimeLimit(int seconds = 0); // 0: none

    int seconds;
    QDeadlineTimer deadline;

    QString timedOutReason() const;
};

struct Conversion
{
    ExitStatus status = ExitOk;
    QByteArray png;  // on success, unless only the cache entry was wanted
    QSize size;      // of the picture, on success
    QString reason;  // on failure
};

// Opens the input that the conversion reads: a regular file, else a
// reason. Opening it once, by the name as given, means that the file
// compared with the output is the very file read, and that QImageReader
// never falls back to another file of the same base name.
bool openInput(const QString &input, QFile *file, QString *reason);

// Reads the opened input through QImageReader and encodes it as PNG in
// memory; the input's name says only which format to try first.
Conversion convertToPng(const ConvertOptions &options, QFile *input);

#ifndef Q_OS_WIN
// Runs conversions like convertToPng, each in a child process leading a
// process group of its own, with a private temporary directory; when a
// conversion's time is up (with a time-out) its whole group, renderer
// included, is ended and its directory removed. For its lifetime the stop
// signals (SIGTERM, SIGINT, SIGHUP) are taken in rather than delivered: once
// one comes, every running conversion is ended that way and the process then
// ends by that signal. Signals the host set to be ignored stay ignored.
//
// Everything lives in the object; the only thing it changes process-wide
// is the stop signals' mask, restored when it goes. One converter at a
// time, made before Qt starts threads: children are forked from this
// process, which must have no other threads to leave behind.
class Converter
{
public:
    Converter();
    ~Converter();
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;

    // Why conversions cannot run, or an empty string.
    QString problem() const { return m_problem; }

    // One conversion, start to end; ends the process on a stop signal.
    Conversion convert(const ConvertOptions &options, QFile *input, const TimeLimit &limit);

    // Starts a conversion of the opened input (which this process may close
    // once this returns) and returns its number, or -1 with the reason.
    int start(const ConvertOptions &options, QFile *input, const TimeLimit &limit, QString *reason);

    struct Finished
    {
        int job;
        Conversion conversion;
    };
    // Waits until at least one conversion has ended, a stop signal has come
    // or the milliseconds (-1: no limit) have passed.
    QVector<Finished> waitForFinished(int milliseconds);
    int running() const { return int(m_workers.size()); }

    // Ends every conversion and the process, if a stop signal has come.
    void endIfStopped();

    // The name suffixes of every picture format Qt reads where the
    // conversions run: with this program's plug-ins, Maya scenes included.
    QStringList readableSuffixes(QString *reason);

private:
    struct Worker
    {
        int job;
        pid_t pid;
        int fd;
        QByteArray tempDir;
        TimeLimit limit;
        QByteArray answer;
    };

    int startWork(const std::function<QByteArray()> &work, const TimeLimit &limit, QString *reason);
    Conversion runAlone(const std::function<QByteArray()> &work, const TimeLimit &limit);
    Finished finish(int index, bool answered);
    void reapEnded();
    bool takeStopSignal();
    int pollWait(int milliseconds) const;

    std::vector<Worker> m_workers;
    std::vector<pid_t> m_ending; // answered, not yet reaped
    sigset_t m_stopSet;
    sigset_t m_previousMask;
    int m_signalFd = -1;
    int m_stopSignal = 0;
    int m_nextJob = 0;
    QString m_problem;
};
#endif

// Writes atomically: no reader ever sees a partial file. A character device
// or a FIFO under the name is written into instead, never replaced; the
// write into it, or into standard output, ends when the time is up.
bool writeOutput(const QString &output, const QByteArray &png, const TimeLimit &limit, QString *reason);

// Whether the output names the opened input, whatever links lead there.
bool isOutputTheInput(const QFile &input, const QString &output);

QString localPath(const QString &input);

#endif // CONVERTER_H
