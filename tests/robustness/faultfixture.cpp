/*
 * Supplies devices that feed a scene reader and break off at a chosen offset. The sequential one
 * computes each byte from its position, first the head and then a repeated filler block, and keeps
 * its own read position apart from QIODevice's. The other lets QBuffer do the reading and only
 * limits how far it gets.
 */
#include "robustness/faultfixture.h"


#include <algorithm>
#include <cstring>

namespace FaultFixture {

GeneratedSceneDevice::GeneratedSceneDevice(const QByteArray &head, qint64 total, qint64 failAt)
    : m_head(head)
    , m_total(total)
    , m_failAt(failAt)
{
    const QByteArray line("// filler comment of a generated scene\n");
    while (m_filler.size() < 64 * 1024)
        m_filler += line;
    m_filler.truncate(m_filler.size() - m_filler.size() % line.size());
    open(QIODevice::ReadOnly);
}

qint64 GeneratedSceneDevice::bytesAvailable() const
{
    return std::min<qint64>(m_total - m_pos, 64 * 1024) + QIODevice::bytesAvailable();
}

char GeneratedSceneDevice::byteAt(qint64 pos) const
{
    if (pos < m_head.size())
        return m_head.at(int(pos));
    return m_filler.at(int((pos - m_head.size()) % m_filler.size()));
}

QByteArray GeneratedSceneDevice::contentAt(qint64 pos, int size) const
{
    QByteArray content;
    for (qint64 i = pos; i < pos + size && i < m_total; ++i)
        content += byteAt(i);
    return content;
}

qint64 GeneratedSceneDevice::readData(char *data, qint64 maxSize)
{
    // A negative failAt means no failure, and one beyond the total is capped, so it acts as a
    // normal end.
    const qint64 end = m_failAt >= 0 ? std::min(m_failAt, m_total) : m_total;
    if (m_pos >= end) {
        // Both ends return -1; the error string is set only when content is still owed.
        if (m_pos < m_total)
            setErrorString(QStringLiteral("connection dropped"));
        return -1;
    }
    const qint64 n = std::min(maxSize, end - m_pos);
    qint64 done = 0;
    // Whole filler blocks are copied at once; only the head and the block
    // edges go byte by byte.
    while (done < n) {
        const qint64 pos = m_pos + done;
        const qint64 fillerPos = pos - m_head.size();
        if (fillerPos >= 0 && fillerPos % m_filler.size() == 0 && n - done >= m_filler.size()) {
            memcpy(data + done, m_filler.constData(), size_t(m_filler.size()));
            done += m_filler.size();
        } else {
            data[done++] = byteAt(pos);
        }
    }
    m_pos += n;
    return n;
}

qint64 FailingBuffer::readData(char *data, qint64 maxSize)
{
    if (pos() >= m_failAt) {
        setErrorString(QStringLiteral("medium error"));
        return -1;
    }
    // A read that crosses the offset is shortened, so the bytes before it still arrive; the error
    // comes with a call that starts there.
    return QBuffer::readData(data, std::min(maxSize, m_failAt - pos()));
}

} // namespace FaultFixture
