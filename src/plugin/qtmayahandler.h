#ifndef QTMAYAHANDLER_H
#define QTMAYAHANDLER_H

#include <QImageIOHandler>
#include <QSize>

#include <memory>

class MayaRenderConfig;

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

    // Size: the picture the renderer will make, from the scene and the
    // configured arguments, without rendering. ScaledSize: the picture is
    // rendered near that size and returned at exactly that size.
    QVariant option(ImageOption option) const override;
    void setOption(ImageOption option, const QVariant &value) override;
    bool supportsOption(ImageOption option) const override;

    // A scene signature in the device's first bytes and a renderer at the
    // configured path, by a reading of the configuration of its own.
    static bool canRead(QIODevice *device);

    // The stricter, configuration-free test a plug-in answers content
    // probes with: Maya's IFF images also begin with "FOR4" and must be left
    // to their own handler.
    static bool hasSceneHeader(QIODevice *device);

private:
    static bool canRead(QIODevice *device, const MayaRenderConfig &config);
    // The configuration, read at the first question asked of this handler
    // and kept: canRead(), the size and the render all see that version.
    const MayaRenderConfig &config() const;
    bool readScene(QImage *image, QString *reason);
    QString whyNotReadable() const;
    QSize pictureSize() const;
    QSize sceneSize() const;

    mutable std::unique_ptr<MayaRenderConfig> m_config;
    mutable QSize m_sceneSize; // scanned once: read() moves the device
    QSize m_scaledSize;
};

#endif // QTMAYAHANDLER_H
