#ifndef FAULTFIXTURE_H
#define FAULTFIXTURE_H

#include "testsupport.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageIOHandler>
#include <QIODevice>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace FaultFixture {

// Each fake renderer finds the render directory after "-rd" and the scene as
// its last argument, as a real renderer would.
extern const QByteArray parseArgs;

extern const QByteArray asciiScene;

// A picture whose pixels tell its seed apart from every other seed's.
QImage distinctPicture(int width, int height, int seed);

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

// The test's own plug-in directory and temporary directory, with a fake
// renderer that hands back a known picture.
class Fixture
{
public:
    // Points TMPDIR at a directory of the test's own.
    bool setUp();

    QString script(const QString &name, const QByteArray &body) const;
    QString sceneFile(const QString &name, const QByteArray &content) const;
    QString workPath(const QString &name) const { return m_work.filePath(name); }
    // A copying renderer that also creates the marker file, to show it ran.
    QString markingRenderer(const QString &marker) const;
    QImageIOHandler *createHandler(QIODevice *device) const;

    std::unique_ptr<TestSupport::PluginDir> plugins;
    QString tmp;
    QImage picture;
    QString picturePath;
    QString copyRenderer;

private:
    QTemporaryDir m_work;
};

} // namespace FaultFixture

#endif // FAULTFIXTURE_H
