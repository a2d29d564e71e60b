#ifndef TMPFSMOUNT_H
#define TMPFSMOUNT_H

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

namespace TestSupport {

// A tmpfs mounted for the life of the object, so that no failed check can
// leave it mounted: a full disk (a small size=) or a read-only one
// (MS_RDONLY), which even root cannot write to.
class TmpfsMount
{
public:
    TmpfsMount(const QString &dir, const QByteArray &options, unsigned long flags = 0)
        : m_dir(QFile::encodeName(dir))
    {
        if (::mount("tmpfs", m_dir.constData(), "tmpfs", flags, options.constData()) == 0)
            m_mounted = true;
        else
            m_error = QString::fromLocal8Bit(strerror(errno));
    }
    ~TmpfsMount()
    {
        if (m_mounted)
            ::umount2(m_dir.constData(), MNT_DETACH);
    }
    bool isMounted() const { return m_mounted; }
    QString skipReason() const
    {
        return QStringLiteral("cannot mount a tmpfs here (%1); needs root or CAP_SYS_ADMIN").arg(m_error);
    }

private:
    Q_DISABLE_COPY(TmpfsMount)
    QByteArray m_dir;
    QString m_error;
    bool m_mounted = false;
};

} // namespace TestSupport

#endif // TMPFSMOUNT_H
