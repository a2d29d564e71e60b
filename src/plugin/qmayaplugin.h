/*
 * Offers the Maya scene reader to Qt, judging by format name, or by the device's content when no
 * name is given.
 */
#ifndef QMAYAPLUGIN_H
#define QMAYAPLUGIN_H

#include <QImageIOPlugin>

class QMAYAPlugin : public QImageIOPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QImageIOHandlerFactoryInterface" FILE "maya.json")

public:
    Capabilities capabilities(QIODevice *device, const QByteArray &format) const override;
    // Checks nothing itself; the caller owns the new handler.
    QImageIOHandler *create(QIODevice *device, const QByteArray &format = QByteArray()) const override;
};

#endif // QMAYAPLUGIN_H
