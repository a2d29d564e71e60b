#include "config/mayarenderconfig.h"

#include "config/regularfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#ifdef Q_OS_WIN
#include <QVarLengthArray>
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

const QLatin1String pathTag("<MayaRender>");
const QLatin1String argsTag("<MayaRenderArgs>");

bool isPathValue(const QString &line)
{
    return !line.isEmpty()
        && !line.startsWith(QLatin1Char('#'))
        && !line.startsWith(QLatin1String("//"));
}

bool isArgsValue(const QString &line)
{
    return line.startsWith(QLatin1Char('-'));
}

// Only the first tag line counts: once it is found the value search runs to
// the end of the file if need be, and later tag lines are ordinary lines.
QString lookUp(const QString &configFile, QLatin1String tag, bool (*isValue)(const QString &))
{
    QFile file;
    if (!openRegularFile(&file, configFile, QIODevice::ReadOnly | QIODevice::Text))
        return QString();

    QTextStream stream(&file);
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    // The file is written with ordinary editors in the machine's own
    // encoding; Qt 6 would otherwise assume UTF-8.
    stream.setEncoding(QStringConverter::System);
#endif
    while (!stream.atEnd()) {
        if (!stream.readLine().startsWith(tag, Qt::CaseInsensitive))
            continue;
        while (!stream.atEnd()) {
            const QString line = stream.readLine();
            if (isValue(line))
                return line;
        }
    }
    return QString();
}

QString moduleFilePath()
{
    static const char anchor = 0;
#ifdef Q_OS_WIN
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS
                                | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&anchor), &module))
        return QString();
    QVarLengthArray<wchar_t, MAX_PATH> buffer(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameW(module, buffer.data(), DWORD(buffer.size()));
        if (n == 0)
            return QString();
        if (n < DWORD(buffer.size()))
            return QDir::fromNativeSeparators(QString::fromWCharArray(buffer.data(), int(n)));
        buffer.resize(buffer.size() * 2);
    }
#else
    Dl_info info;
    if (dladdr(&anchor, &info) && info.dli_fname && info.dli_fname[0] == '/')
        return QFile::decodeName(info.dli_fname);
    // The main program is reported by the name it was started under, which
    // may be relative to wherever it was started from; ask for its real file.
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
#endif
}

} // namespace

QString MayaRenderConfig::configFilePath()
{
    const QString module = moduleFilePath();
    if (module.isEmpty())
        return QString();
    return QFileInfo(module).absolutePath() + QLatin1String("/mayaconfig.ini");
}

QString MayaRenderConfig::renderPathIn(const QString &configFile)
{
    return lookUp(configFile, pathTag, isPathValue);
}

QString MayaRenderConfig::renderArgsIn(const QString &configFile)
{
    return lookUp(configFile, argsTag, isArgsValue);
}

QString MayaRenderConfig::renderPath()
{
    return renderPathIn(configFilePath());
}

QString MayaRenderConfig::renderArgs()
{
    return renderArgsIn(configFilePath());
}

bool MayaRenderConfig::rendererExists()
{
    return QFile::exists(renderPath());
}
