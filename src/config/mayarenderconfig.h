#ifndef MAYARENDERCONFIG_H
#define MAYARENDERCONFIG_H

#include <QString>

// Reads mayaconfig.ini, which lies beside the plug-in module. The file is
// read anew on every lookup and never written; lookups fail silently with an
// empty string.
class MayaRenderConfig
{
public:
    static QString renderPath();
    static QString renderArgs();
    static bool rendererExists();

    // The same lookups on an explicit file.
    static QString renderPathIn(const QString &configFile);
    static QString renderArgsIn(const QString &configFile);

    // mayaconfig.ini in the directory of the module this code was loaded
    // from: the plug-in library, or the executable when linked statically.
    static QString configFilePath();
};

#endif // MAYARENDERCONFIG_H
