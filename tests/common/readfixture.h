#ifndef READFIXTURE_H
#define READFIXTURE_H

#include "common/testsupport.h"

#include <QByteArray>
#include <QImage>
#include <QImageIOHandler>
#include <QIODevice>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace TestSupport {

// Each fake renderer finds the render directory after "-rd" and the scene as
// its last argument, as a real renderer would.
extern const QByteArray parseArgs;

extern const QByteArray asciiScene;

// A picture whose pixels tell its seed apart from every other seed's.
QImage distinctPicture(int width, int height, int seed);

// The test's own plug-in directory and temporary directory, with a fake
// renderer that hands back a known picture.
class ReadFixture
{
public:
    // Points TMPDIR at a directory of the test's own.
    bool setUp();

    QString script(const QString &name, const QByteArray &body) const;
    QString sceneFile(const QString &name, const QByteArray &content) const;
    QString workPath(const QString &name) const { return m_work.filePath(name); }
    QString workDir() const { return m_work.path(); }
    // A copying renderer that also creates the marker file, to show it ran.
    QString markingRenderer(const QString &marker) const;
    QImageIOHandler *createHandler(QIODevice *device, const QByteArray &format = "ma") const;

    std::unique_ptr<PluginDir> plugins;
    QString tmp;
    QImage picture;
    QString picturePath;
    QString copyRenderer;

private:
    QTemporaryDir m_work;
};

} // namespace TestSupport

#endif // READFIXTURE_H
