/*
 * Loads the picture module from a path relative to the program's own and asks its one exported
 * function for a reader. loadModule keeps the function pointer and the failure text in static
 * variables, so a failed load is not tried again and later calls report the same reason. Each call
 * of loadPictureReader that gets a function asks it for a new reader.
 */
#include "mayapreview/texture/picturereader.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

#include <climits>

namespace MayaPreview
{

namespace
{

using CreateReader = PictureReader *(*)(int, const TextureLimits *);

// The module lies where it is installed relative to the program, in the
// build tree as when installed.
std::string modulePath()
{
#ifdef _WIN32
    char exe[MAX_PATH];
    const DWORD got = GetModuleFileNameA(nullptr, exe, MAX_PATH);
    // A result of MAX_PATH means the name was cut short, which counts as failure.
    const long n = got > 0 && got < MAX_PATH ? long(got) : -1;
    for (long i = 0; i < n; ++i) {
        if (exe[i] == '\\')
            exe[i] = '/';
    }
#else
    char exe[PATH_MAX];
    // readlink adds no terminator, so the path is later taken by its length n.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
#endif
    std::string folder;
    if (n > 0) {
        folder.assign(exe, size_t(n));
        // Drops the program's name with its slash: /opt/tool/bin/view leaves /opt/tool/bin.
        folder.erase(folder.rfind('/') == std::string::npos ? 0 : folder.rfind('/'));
    }
    return folder + '/' + MAYAPREVIEW_PICTURES_RELATIVE;
}

CreateReader loadModule(std::string *why)
{
    // Loaded once and never unloaded: the pictures it made outlive any
    // one reader.
    static std::string failure;
    // Runs on the first call only, and other threads wait for it; failure is declared earlier
    // because the lambda writes to it.
    static const CreateReader create = [] {
#ifdef _WIN32
        HMODULE module = LoadLibraryA(modulePath().c_str());
        if (!module) {
            failure = "cannot load the picture module";
            return CreateReader(nullptr);
        }
        const auto function
            = reinterpret_cast<CreateReader>(reinterpret_cast<void *>(GetProcAddress(module, "mayapreviewCreatePictureReader")));
#else
        void *module = dlopen(modulePath().c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            // dlerror may return null, from which no std::string can be made.
            const char *error = dlerror();
            failure = error ? error : "cannot load the picture module";
            return CreateReader(nullptr);
        }
        const auto function = reinterpret_cast<CreateReader>(dlsym(module, "mayapreviewCreatePictureReader"));
#endif
        if (!function)
            failure = "the picture module has no reader";
        return function;
    }();
    *why = failure;
    return create;
}

} // namespace

std::unique_ptr<PictureReader> loadPictureReader(const TextureLimits &limits, std::string *why)
{
    // Overwrites *why in either case, with empty text when the module is loaded.
    const CreateReader create = loadModule(why);
    if (!create)
        return nullptr;
    std::unique_ptr<PictureReader> reader(create(PictureReaderInterface, &limits));
    if (!reader)
        *why = "the picture module is of another build";
    return reader;
}

} // namespace MayaPreview
