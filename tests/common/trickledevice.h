#ifndef TRICKLEDEVICE_H
#define TRICKLEDEVICE_H

#include <QByteArray>
#include <QIODevice>

#include <algorithm>
#include <cstring>

// A sequential device that hands out its data a piece at a time and
// announces no more than `announced` bytes ahead, as a pipe or a socket
// does. Header-only and QtCore-only, so that the fuzz targets share it.
class TrickleDevice : public QIODevice
{
public:
    TrickleDevice(const QByteArray &data, qint64 piece, qint64 announced)
        : m_data(data)
        , m_piece(piece)
        , m_announced(announced)
    {
        open(QIODevice::ReadOnly);
    }
    TrickleDevice(const QByteArray &data, qint64 piece)
        : TrickleDevice(data, piece, piece)
    {
    }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override
    {
        return std::min<qint64>(m_data.size() - m_pos, m_announced) + QIODevice::bytesAvailable();
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = std::min<qint64>({maxSize, m_piece, qint64(m_data.size()) - m_pos});
        if (n <= 0)
            return m_pos >= m_data.size() ? -1 : 0;
        std::memcpy(data, m_data.constData() + m_pos, size_t(n));
        m_pos += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_piece;
    qint64 m_announced;
    qint64 m_pos = 0;
};

#endif // TRICKLEDEVICE_H
