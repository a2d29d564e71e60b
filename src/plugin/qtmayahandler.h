#ifndef QTMAYAHANDLER_H
#define QTMAYAHANDLER_H

#include <QImageIOHandler>

class QtMayaHandler : public QImageIOHandler
{
public:
    explicit QtMayaHandler(QIODevice *device);
    ~QtMayaHandler() override;

#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    QByteArray name() const override;
#else
    QByteArray name() const;
#endif
    bool canRead() const override;
    bool read(QImage *image) override;

    // A scene signature in the device's first bytes and a renderer at the
    // configured path.
    static bool canRead(QIODevice *device);

    // The stricter, configuration-free test a plug-in answers content
    // probes with: Maya's IFF images also begin with "FOR4" and must be left
    // to their own handler.
    static bool hasSceneHeader(QIODevice *device);
};

#endif // QTMAYAHANDLER_H
