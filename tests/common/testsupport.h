#ifndef TESTSUPPORT_H
#define TESTSUPPORT_H

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QTemporaryDir>

namespace TestSupport {

// $QMAYA_SHARED_DIR/<relative>, or an empty string when the shared test
// data is not beside this checkout.
QString sharedPath(const QString &relative);

QByteArray readFile(const QString &path);
bool writeFile(const QString &path, const QByteArray &content);

// Writes an executable /bin/sh script and returns its path.
QString writeScript(const QString &path, const QByteArray &body);

// An uncompressed 32-bit TGA of the image, bottom-left origin, 8 alpha bits.
QByteArray tga32(const QImage &image);

// Where a fake renderer script leaves its picture: the renderer contract's
// picture in the directory the script found after "-rd", as "${rd}...".
QByteArray scriptPicturePath();

// Names of the entries of a directory, hidden ones included.
QStringList entries(const QString &dir);

// The built preview renderer ($QMAYA_BIN_DIR/mayapreview).
QString previewProgram();

// The picture the preview renderer draws of a scene file at size, written
// into outDir and removed once read; null when the run fails. *errors takes
// what it printed on standard error.
QImage renderPreview(const QString &scene, const QString &outDir, const QSize &size, QString *errors);

// A plug-in directory of the test's own, holding a copy of the built module
// under imageformats/, registered with the application before any image I/O.
class PluginDir
{
public:
    PluginDir();
    bool isValid() const { return !m_modulePath.isEmpty(); }
    QString root() const { return m_root.path(); }
    QString imageFormatsDir() const { return m_root.path() + QLatin1String("/imageformats"); }
    QString modulePath() const { return m_modulePath; }
    QString configPath() const { return imageFormatsDir() + QLatin1String("/mayaconfig.ini"); }

    // mayaconfig.ini beside the module, naming the renderer and its extra
    // arguments; an empty renderer removes the file.
    void configure(const QString &renderer, const QString &extraArgs = QString()) const;

private:
    QTemporaryDir m_root;
    QString m_modulePath;
};

} // namespace TestSupport

#endif // TESTSUPPORT_H
