#ifndef REGULARFILE_H
#define REGULARFILE_H

#include <QFile>
#include <QString>

// Opens path for reading only when it is a regular file, and never waits
// doing so: a FIFO without a writer or a device under the name would block
// the open or every read after it. The type is checked before the open and
// again on the open descriptor, so a name swapped between the two cannot
// block either. file must not be open; on POSIX it is opened on the
// descriptor and knows no file name afterwards.
bool openRegularFile(QFile *file, const QString &path, QIODevice::OpenMode mode);

#endif // REGULARFILE_H
