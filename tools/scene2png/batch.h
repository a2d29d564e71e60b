#ifndef BATCH_H
#define BATCH_H

#include <QString>
#include <QStringList>
#include <QtGlobal>

// A run over many inputs: each file converted in a worker of its own, as
// many at a time as asked, the ones up to date passed over.
struct BatchOptions
{
    QStringList inputs;      // files, and with recursive directories, as named
    bool recursive = false;
    QString outputPattern;   // "%s" stands for the input's path relative to its root; empty: no PNG files
    bool toCache = false;    // thumbnails to the desktop's cache
    int size = 0;            // longest edge; 0 keeps the picture's size
    int timeoutSeconds = 0;  // for each file
    int jobs = 1;
    int shard = 0;           // this run takes shard `shard` of `shards`
    int shards = 1;
    QString report;          // .csv or .json, or empty
    QString gallery;         // index.html, or empty
};

// The hash that places a file in its shard, fixed for good so that runs on
// different machines agree: FNV-1a, 64 bits, of the UTF-8 relative path.
quint64 shardHash(const QString &relativePath);
int shardOf(const QString &relativePath, int shards);

// The CPUs this process may run on.
int availableCpus();

// Converts every file and returns the exit status; prints one line for each
// failure and a closing count, and a progress line while stderr is a terminal.
int runBatch(const BatchOptions &options);

#endif // BATCH_H
