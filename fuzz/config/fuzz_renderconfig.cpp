// libFuzzer target: every input is the whole content of a mayaconfig.ini,
// looked up exactly as a read looks it up, from a file on disk.

#include "config/mayarenderconfig.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{

// One file per process, so that parallel fuzzing jobs do not meet, removed
// when libFuzzer ends the process.
class ConfigFile
{
public:
    ConfigFile()
        : path(QDir::tempPath() + QStringLiteral("/qmaya-fuzz-config-%1.ini").arg(QCoreApplication::applicationPid()))
    {
    }
    ~ConfigFile() { QFile::remove(path); }
    const QString path;
};

// A value is always one whole line of the file, never a piece of two.
bool isOneLine(const QString &value)
{
    return !value.contains(QLatin1Char('\n')) && !value.contains(QLatin1Char('\r'));
}

void writeConfig(const QString &path, const uint8_t *data, size_t size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    if (file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const ConfigFile config;
    const QString &path = config.path;
    writeConfig(path, data, size);

    const QString renderPath = MayaRenderConfig::renderPathIn(path);
    const QString renderArgs = MayaRenderConfig::renderArgsIn(path);

    if (!isOneLine(renderPath) || !isOneLine(renderArgs))
        std::abort();
    if (!renderPath.isEmpty() && (renderPath.startsWith(QLatin1Char('#')) || renderPath.startsWith(QLatin1String("//"))))
        std::abort();
    if (!renderArgs.isEmpty() && !renderArgs.startsWith(QLatin1Char('-')))
        std::abort();
    // The file is read anew on every lookup and never written.
    if (MayaRenderConfig::renderPathIn(path) != renderPath || MayaRenderConfig::renderArgsIn(path) != renderArgs)
        std::abort();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.readAll() != QByteArray(reinterpret_cast<const char *>(data), int(size)))
        std::abort();
    return 0;
}
