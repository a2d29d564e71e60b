#ifndef CONVERTER_H
#define CONVERTER_H

#include <QByteArray>
#include <QString>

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

struct Conversion
{
    ExitStatus status = ExitOk;
    QByteArray png;  // on success
    QString reason;  // on failure
};

// Reads the input through QImageReader and encodes it as PNG in memory.
Conversion convertToPng(const ConvertOptions &options);

// Like convertToPng, but in a child process leading a process group of its
// own, with a private temporary directory; when the time is up (with a
// time-out) the whole group, renderer included, is ended and the directory
// removed. A stop signal (SIGTERM, SIGINT, SIGHUP) does the same and then
// ends this process by that signal. Not on Windows.
Conversion convertToPngWithin(const ConvertOptions &options);

// Writes atomically: no reader ever sees a partial file. A character device
// or a FIFO under the name is written into instead, never replaced.
bool writeOutput(const QString &output, const QByteArray &png, QString *reason);

// Whether both paths name one existing file, whatever links lead there.
bool isSameFile(const QString &first, const QString &second);

QString localPath(const QString &input);

#endif // CONVERTER_H
