#include "plugin/qmayaplugin.h"

#include "plugin/qtmayahandler.h"

QImageIOPlugin::Capabilities QMAYAPlugin::capabilities(QIODevice *device, const QByteArray &format) const
{
    if (format == "ma" || format == "mb")
        return CanRead;
    if (!format.isEmpty())
        return {};
    // Qt probes every plug-in by content before its built-in formats, so only
    // a real scene header may be claimed here.
    return QtMayaHandler::hasSceneHeader(device) ? Capabilities(CanRead) : Capabilities();
}

QImageIOHandler *QMAYAPlugin::create(QIODevice *device, const QByteArray &format) const
{
    QImageIOHandler *handler = new QtMayaHandler(device);
    handler->setFormat(format);
    return handler;
}
