#ifndef FAULTFIXTURE_H
#define FAULTFIXTURE_H

#include "common/readfixture.h"

#include <QBuffer>
#include <QByteArray>
#include <QIODevice>

namespace FaultFixture {

// A sequential device whose content, a given head followed by comment lines
// up to the total size, is made as it is read, so a scene of any size costs
// no memory. With failAt set, reading stops there with an error while the
// device still claims more to come, as a dropped connection does.
class GeneratedSceneDevice : public QIODevice
{
public:
    GeneratedSceneDevice(const QByteArray &head, qint64 total, qint64 failAt = -1);
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;
    // The content made at a position, without reading the device.
    QByteArray contentAt(qint64 pos, int size) const;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    char byteAt(qint64 pos) const;

    QByteArray m_head;
    QByteArray m_filler;
    qint64 m_total;
    qint64 m_failAt;
    qint64 m_pos = 0;
};

// A random-access buffer that fails every read from a given offset on.
class FailingBuffer : public QBuffer
{
public:
    FailingBuffer(QByteArray *data, qint64 failAt) : QBuffer(data), m_failAt(failAt) {}

protected:
    qint64 readData(char *data, qint64 maxSize) override;

private:
    qint64 m_failAt;
};

} // namespace FaultFixture

#endif // FAULTFIXTURE_H
