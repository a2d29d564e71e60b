#ifndef MAYARENDERCONFIG_H
#define MAYARENDERCONFIG_H

#include <QString>
#include <QStringList>

// One reading of mayaconfig.ini, which lies beside the plug-in module: what
// the file said at the moment it was read, as a value, so that everything a
// read decides (whether to take the scene, its size, the renderer's command
// line) comes from the same version of the file. The file is never written;
// what it does not say, or a file that cannot be read, leaves the defaults.
class MayaRenderConfig
{
public:
    // The copy limit where the file sets none: far above any scene a
    // renderer is given in practice.
    static constexpr qint64 DefaultSceneLimitMiB = 4096;

    // Reads the file beside the module; loadFrom() an explicit file.
    static MayaRenderConfig load();
    static MayaRenderConfig loadFrom(const QString &configFile);

    // mayaconfig.ini in the directory of the module this code was loaded
    // from: the plug-in library, or the executable when linked statically.
    static QString configFilePath();

    // The same lookups, each a reading of its own.
    static QString renderPathIn(const QString &configFile);
    static QString renderArgsIn(const QString &configFile);

    // Something exists at the renderer path.
    bool rendererExists() const;

    QString configFile;    // the file this reading is of
    QString rendererPath;  // the line after <MayaRender>, bare
    QString argumentLine;  // the line after <MayaRenderArgs>, as written
    QStringList arguments; // that line split as a shell groups it
    // The largest scene copied for the renderer, from <MayaSceneLimit> (MiB).
    qint64 sceneLimitBytes = DefaultSceneLimitMiB << 20;
};

#endif // MAYARENDERCONFIG_H
