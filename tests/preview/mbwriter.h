// Writes Maya binary scenes for tests, in either flavour, from the layout
// Maya's own files show: FOR4 has 32-bit sizes and leaves padded to 4
// bytes; FOR8 has 4 pad bytes after each id, 64-bit sizes and leaves padded
// to 8 bytes.

#ifndef MBWRITER_H
#define MBWRITER_H

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QVector>

#include <cstring>
#include <initializer_list>

class MbWriter
{
public:
    explicit MbWriter(bool wide)
        : m_wide(wide)
    {
    }

    bool isWide() const { return m_wide; }

    QByteArray leaf(const QByteArray &id, const QByteArray &data) const
    {
        const int align = m_wide ? 8 : 4;
        QByteArray out = header(id, quint64(data.size())) + data;
        out.append(QByteArray((align - data.size() % align) % align, '\0'));
        return out;
    }

    QByteArray group(const QByteArray &type, const QList<QByteArray> &children, bool list = false) const
    {
        QByteArray body = type;
        for (const QByteArray &c : children)
            body += c;
        const QByteArray id = list ? (m_wide ? "LIS8" : "LIS4") : (m_wide ? "FOR8" : "FOR4");
        return header(id, quint64(body.size())) + body;
    }

    // name\0 flags [u32 size] payload, as every attribute chunk has it.
    QByteArray attribute(const QByteArray &id, const QByteArray &name, const QByteArray &payload,
                         quint8 flags = 0x20) const
    {
        return leaf(id, name + '\0' + char(flags) + payload);
    }

    QByteArray doubles(const QByteArray &id, const QByteArray &name, std::initializer_list<double> values) const
    {
        QByteArray payload;
        for (double v : values)
            payload += f64(v);
        return attribute(id, name, payload);
    }

    QByteArray floats(const QByteArray &id, const QByteArray &name, const QVector<float> &values) const
    {
        QByteArray payload;
        for (float v : values)
            payload += f32(v);
        return attribute(id, name, payload);
    }

    QByteArray string(const QByteArray &name, const QByteArray &text) const
    {
        return attribute("STR ", name, text + '\0');
    }

    // A component list of faces: f[first:last] for each range.
    QByteArray faceList(const QByteArray &name, const QList<QPair<int, int>> &ranges) const
    {
        QByteArray payload = u32(1) + "CMDF" + u32(quint32(ranges.size()));
        for (const auto &r : ranges)
            payload += u32(quint32(r.first)) + u32(quint32(r.second));
        return attribute("CMP#", name, payload);
    }

    // CREA: flags, name, parent; files with UUIDs mark parentless nodes 0x80.
    QByteArray node(const QByteArray &typeId, const QByteArray &name, const QByteArray &parent = QByteArray(),
                    const QList<QByteArray> &attributes = {}) const
    {
        QByteArray crea;
        if (m_wide) {
            crea = char(parent.isEmpty() ? 0x80 : 0x00) + name + '\0';
            if (!parent.isEmpty())
                crea += parent + '\0';
            crea += QByteArray(16, '\x5a'); // a UUID, of no use to a preview
        } else {
            crea = '\0' + name + '\0';
            if (!parent.isEmpty())
                crea += parent + '\0';
        }
        return group(typeId, QList<QByteArray>{leaf("CREA", crea)} + attributes);
    }

    QByteArray select(const QByteArray &name, const QList<QByteArray> &attributes) const
    {
        return group("SLCT", QList<QByteArray>{leaf("SLCT", name)} + attributes);
    }

    QByteArray connections(const QList<QPair<QByteArray, QByteArray>> &plugs) const
    {
        QList<QByteArray> leaves;
        for (const auto &p : plugs)
            leaves << leaf("CWFL", QByteArray(1, '\x01') + p.first + '\0' + p.second + '\0');
        return group("CONS", {group("CONN", leaves)}, true);
    }

    // A reference as Maya writes one ahead of the nodes: FORM FRDI, the
    // depth record holding the state it was saved in (second flag byte 1:
    // unloaded), then FORM FREF, the reference itself, its second flag byte
    // 1 as Maya always writes it. Without a depth record the FREF's own
    // second flag byte is deferred.
    QByteArray reference(const QByteArray &path, const QByteArray &nameSpace, const QByteArray &referenceNode,
                         bool unloaded, bool depthRecord = true, bool deferred = true) const
    {
        const QByteArray names = path + '\0' + nameSpace + '\0';
        const QByteArray tail = QByteArray("v=0;\0mayaAscii\0", 15);
        QByteArray out;
        if (depthRecord)
            out += group("FRDI", {leaf("FRDI", u32(1) + names + '\x01' + (unloaded ? '\x01' : '\0') + referenceNode
                                                  + QByteArray(4, '\0') + tail)});
        return out + group("FREF", {leaf("FREF", names + '\x01' + (deferred ? '\x01' : '\0') + referenceNode
                                                     + QByteArray(9, '\0') + tail)});
    }

    // FORM Maya: the header, the nodes, the trailing header.
    QByteArray scene(const QList<QByteArray> &nodes, const QList<QByteArray> &headerExtra = {}) const
    {
        QList<QByteArray> head{leaf("VERS", m_wide ? "2024" : QByteArray("8.5\0", 4)), leaf("LUNI", "cm"),
                               leaf("TUNI", "film"), leaf("AUNI", "deg")};
        head += headerExtra;
        QList<QByteArray> children{group("HEAD", head)};
        children += nodes;
        children << group("HEAD", {leaf("OBJN", QByteArray::number(nodes.size()))});
        return group("Maya", children);
    }

    // Animation keys as (time, value) pairs: the time in ticks, 8 bytes
    // wide in FOR8 files (which name 141120000 ticks a second in TDUR), 4
    // in FOR4 ones (6000 a second).
    QByteArray keys(const QByteArray &name, const QList<QPair<double, double>> &frameValues, double fps) const
    {
        QByteArray payload;
        for (const auto &k : frameValues) {
            const double ticks = k.first * (m_wide ? 141120000.0 : 6000.0) / fps;
            payload += m_wide ? u64(quint64(qint64(ticks))) : u32(quint32(qint32(ticks)));
            payload += f64(k.second);
        }
        return attribute("CMPD", name, payload);
    }
    // The header leaves a scene with keys needs in either flavour.
    QList<QByteArray> timeHeader(const QByteArray &unit) const
    {
        QList<QByteArray> extra{leaf("TUNI", unit)};
        if (m_wide)
            extra << leaf("TDUR", "141120000");
        return extra;
    }
    // The inline mesh blob: points, edges (bit 31 of the first vertex = hard),
    // face-edge lists (bit 31 = reversed, 0x60000000 = last edge of a face),
    // normals per face corner if given, one uv set ("map1", with the uvs and
    // corner uvs given, -1 none) and the trailer.
    QByteArray mesh(const QByteArray &name, const QVector<float> &points, const QVector<int> &edges,
                    const QVector<QVector<int>> &faces, bool softEdges = false,
                    const QVector<float> &normals = {}, const QVector<float> &uvs = {},
                    const QVector<int> &cornerUVs = {}) const
    {
        QByteArray b = u32(quint32(points.size()));
        for (float p : points)
            b += f32(p);
        b += u32(quint32(edges.size()));
        for (int i = 0; i < edges.size(); ++i)
            b += u32(quint32(edges[i]) | (i % 2 == 0 && !softEdges ? 0x80000000u : 0u));
        QByteArray faceWords;
        int count = 0;
        for (const QVector<int> &face : faces) {
            for (int k = 0; k < face.size(); ++k) {
                const int e = face[k];
                quint32 word = e < 0 ? (quint32(~e) | 0x80000000u) : quint32(e);
                if (k == face.size() - 1)
                    word |= 0x60000000u;
                faceWords += u32(word);
                ++count;
            }
        }
        b += u32(quint32(count)) + faceWords;
        b += u32(quint32(normals.size()));
        for (float n : normals)
            b += f32(n);
        if (!normals.isEmpty())
            b += u32(0);
        b += u32(1) + u32(0) + "map1" + '\0'; // one uv set, the current one
        b += u32(quint32(uvs.size()));
        for (float uv : uvs)
            b += f32(uv);
        b += u32(quint32(count));
        for (int i = 0; i < count; ++i)
            b += u32(i < cornerUVs.size() && cornerUVs[i] >= 0 ? quint32(cornerUVs[i]) : 0xffffffffu);
        b += QByteArray(20, '\0');
        return attribute("MESH", name, b);
    }

    static QByteArray u32(quint32 v)
    {
        QByteArray b(4, '\0');
        for (int i = 0; i < 4; ++i)
            b[i] = char(v >> (24 - 8 * i));
        return b;
    }

    static QByteArray u64(quint64 v) { return u32(quint32(v >> 32)) + u32(quint32(v)); }

    static QByteArray f32(float f)
    {
        quint32 bits;
        memcpy(&bits, &f, 4);
        return u32(bits);
    }

    static QByteArray f64(double d)
    {
        quint64 bits;
        memcpy(&bits, &d, 8);
        return u64(bits);
    }

private:
    QByteArray header(const QByteArray &id, quint64 size) const
    {
        // The FOR8 pad bytes carry no meaning; Maya leaves whatever was there.
        return m_wide ? id + QByteArray("\x4f\x7f\0\0", 4) + u64(size) : id + u32(quint32(size));
    }

    bool m_wide;
};

#endif // MBWRITER_H
