#ifndef CONVERTER_H
#define CONVERTER_H

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

class QFile;

struct ConvertOptions
{
    QString input;  // a path or a file:// URI
    QString output; // a path, or "-" for standard output
    int size = 0;   // longest edge of the result; 0 keeps the picture's size
    int timeoutSeconds = 0; // 0 waits as long as the renderer runs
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
    explicit TimeLimit(int seconds); // 0: none

    int seconds;
    QDeadlineTimer deadline;

    QString timedOutReason() const;
};

struct Conversion
{
    ExitStatus status = ExitOk;
    QByteArray png;  // on success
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

// Like convertToPng, but in a child process leading a process group of its
// own, with a private temporary directory; when the time is up (with a
// time-out) the whole group, renderer included, is ended and the directory
// removed. A stop signal (SIGTERM, SIGINT, SIGHUP) does the same and then
// ends this process by that signal. Not on Windows.
Conversion convertToPngWithin(const ConvertOptions &options, QFile *input, const TimeLimit &limit);

// Writes atomically: no reader ever sees a partial file. A character device
// or a FIFO under the name is written into instead, never replaced; the
// write into it, or into standard output, ends when the time is up.
bool writeOutput(const QString &output, const QByteArray &png, const TimeLimit &limit, QString *reason);

// Whether the output names the opened input, whatever links lead there.
bool isOutputTheInput(const QFile &input, const QString &output);

QString localPath(const QString &input);

#endif // CONVERTER_H
