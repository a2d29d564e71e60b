// libFuzzer target: every input is the content of a device that a host
// probes for a scene, on a random-access buffer and on a sequential device
// that hands its bytes out in small pieces.
//
// The first byte picks the format key the host asks with and the size of
// the sequential device's pieces; the rest is the device's content.

#include "plugin/qmayaplugin.h"
#include "plugin/qtmayahandler.h"
#include "common/trickledevice.h"

#include <QBuffer>
#include <QByteArray>
#include <QIODevice>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace
{

// The header rule written out the long way: any difference from the
// handler is a finding.
bool isSceneHeaderPlainly(const QByteArray &d)
{
    if (d.startsWith("//Maya ASCII"))
        return true;
    if (d.size() >= 12 && d.startsWith("FOR4") && d.mid(8, 4) == "Maya")
        return true;
    return d.size() >= 20 && d.startsWith("FOR8") && d.mid(16, 4) == "Maya";
}

QByteArray formatKey(uint8_t selector)
{
    static const char *const keys[] = {"", "ma", "mb", "MA", "png", "tga"};
    return keys[selector % (sizeof(keys) / sizeof(keys[0]))];
}

// A sequential device shows only what it has buffered so far, so a probe
// may miss a header that has not arrived yet, but must never claim a scene
// that the whole content does not begin with.
void checkProbe(const QMAYAPlugin &plugin, QIODevice *device, const QByteArray &format, const QByteArray &content)
{
    const bool scene = isSceneHeaderPlainly(content.left(20));
    const QImageIOPlugin::Capabilities caps = plugin.capabilities(device, format);
    if (caps & QImageIOPlugin::CanWrite)
        std::abort();
    if (format.isEmpty() && (caps & QImageIOPlugin::CanRead) && !scene)
        std::abort();
    if (QtMayaHandler::hasSceneHeader(device) && !scene)
        std::abort();
}

// Once the first bytes are all buffered the answer is exact.
void checkSettledProbe(const QMAYAPlugin &plugin, QIODevice *device, const QByteArray &format,
                       const QByteArray &content)
{
    while (device->peek(20).size() < std::min(20, int(content.size())))
        ;
    const bool scene = isSceneHeaderPlainly(content.left(20));
    if (QtMayaHandler::hasSceneHeader(device) != scene)
        std::abort();
    const QImageIOPlugin::Capabilities caps = plugin.capabilities(device, format);
    if (format.isEmpty() && bool(caps & QImageIOPlugin::CanRead) != scene)
        std::abort();
}

// Probing must never consume the device: the host hands it on to the
// handler it picks, or to the next plug-in.
void probe(const QMAYAPlugin &plugin, QIODevice *device, const QByteArray &format, const QByteArray &content)
{
    checkProbe(plugin, device, format, content);
    checkSettledProbe(plugin, device, format, content);

    std::unique_ptr<QImageIOHandler> handler(plugin.create(device, format));
    // No renderer is configured beside the fuzzer, so the handler must
    // refuse whatever the content.
    if (handler->canRead() || QtMayaHandler::canRead(device))
        std::abort();
    QImage image;
    if (handler->read(&image) || !image.isNull())
        std::abort();
    if (device->readAll() != content)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    static const QMAYAPlugin plugin;
    const QByteArray format = formatKey(data[0]);
    const QByteArray content(reinterpret_cast<const char *>(data + 1), int(size - 1));

    {
        QByteArray bytes = content;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        probe(plugin, &buffer, format, content);
    }
    {
        TrickleDevice device(content, 1 + data[0] / 8);
        probe(plugin, &device, format, content);
    }
    return 0;
}
