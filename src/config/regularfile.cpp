#include "config/regularfile.h"

#include <QFileInfo>

#ifndef Q_OS_WIN
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

bool openRegularFile(QFile *file, const QString &path, QIODevice::OpenMode mode)
{
    if (!QFileInfo(path).isFile())
        return false;
#ifdef Q_OS_WIN
    file->setFileName(path);
    return file->open(mode);
#else
    // Non-blocking, because a FIFO put in the file's place after the check
    // would otherwise wait for a writer here.
    const QByteArray name = QFile::encodeName(path);
    int fd;
    do {
        fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)
        || !file->open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
#endif
}
