#include "config/mayarenderconfig.h"

#include "config/regularfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTextStream>

#include <limits>

#ifdef Q_OS_WIN
#include <QVarLengthArray>
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

const QLatin1String pathTag("<MayaRender>");
const QLatin1String argsTag("<MayaRenderArgs>");
const QLatin1String sceneLimitTag("<MayaSceneLimit>");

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

bool isLimitValue(const QString &line)
{
    return !line.isEmpty() && line.at(0).isDigit();
}

// One tag's search. Only the first tag line counts: once it is found the
// value search runs to the end of the file if need be, and later tag lines
// are ordinary lines. Each tag is searched for on its own, so a line may be
// one tag's line and another's value.
struct TagLookup
{
    TagLookup(QLatin1String tag, bool (*isValue)(const QString &))
        : tag(tag)
        , isValue(isValue)
    {
    }

    QLatin1String tag;
    bool (*isValue)(const QString &);
    bool tagSeen = false;
    bool found = false;
    QString value;

    bool take(const QString &line)
    {
        if (found)
            return true;
        if (!tagSeen)
            tagSeen = line.startsWith(tag, Qt::CaseInsensitive);
        else if (isValue(line)) {
            value = line;
            found = true;
        }
        return found;
    }
};

// A whole number of MiB, at least 1; anything else keeps the default.
qint64 sceneLimitBytesOf(const QString &line, qint64 fallback)
{
    bool ok = false;
    const qint64 mib = line.trimmed().toLongLong(&ok);
    if (!ok || mib < 1 || mib > (std::numeric_limits<qint64>::max() >> 20))
        return fallback;
    return mib << 20;
}

} // namespace

MayaRenderConfig MayaRenderConfig::loadFrom(const QString &configFile)
{
    MayaRenderConfig config;
    config.configFile = configFile;
    QFile file;
    if (!openRegularFile(&file, configFile, QIODevice::ReadOnly | QIODevice::Text))
        return config;

    QTextStream stream(&file);
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    // The file is written with ordinary editors in the machine's own
    // encoding; Qt 6 would otherwise assume UTF-8.
    stream.setEncoding(QStringConverter::System);
#endif
    TagLookup path{pathTag, isPathValue};
    TagLookup args{argsTag, isArgsValue};
    TagLookup limit{sceneLimitTag, isLimitValue};
    while (!stream.atEnd()) {
        const QString line = stream.readLine();
        // Every lookup sees the line, whichever has its answer already.
        const bool pathFound = path.take(line);
        const bool argsFound = args.take(line);
        const bool limitFound = limit.take(line);
        if (pathFound && argsFound && limitFound)
            break;
    }
    config.rendererPath = path.value;
    config.argumentLine = args.value;
    config.arguments = QProcess::splitCommand(args.value);
    config.sceneLimitBytes = sceneLimitBytesOf(limit.value, config.sceneLimitBytes);
    return config;
}

namespace {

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

MayaRenderConfig MayaRenderConfig::load()
{
    return loadFrom(configFilePath());
}

QString MayaRenderConfig::renderPathIn(const QString &configFile)
{
    return loadFrom(configFile).rendererPath;
}

QString MayaRenderConfig::renderArgsIn(const QString &configFile)
{
    return loadFrom(configFile).argumentLine;
}

bool MayaRenderConfig::rendererExists() const
{
    return QFile::exists(rendererPath);
}
