#include "mayapreview/previewoptions.h"
#include "mayapreview/previewrenderer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

using namespace MayaPreview;

namespace
{

const char Program[] = "mayapreview";

void report(const std::string &file, const std::string &message)
{
    if (file.empty())
        std::fprintf(stderr, "%s: %s\n", Program, message.c_str());
    else
        std::fprintf(stderr, "%s: %s: %s\n", Program, file.c_str(), message.c_str());
}

// One run builds a scene, its geometry and a picture, then exits: memory
// given back to the system in between is only faulted in again, page by
// page, for the next large array. glibc maps every block over 128 KiB on
// its own and unmaps it when freed, and trims the heap as it shrinks; here
// blocks come from the heap and freed ones are reused, which saves a large
// share of the run's kernel time on scenes of many meshes.
void keepFreedMemory()
{
#if defined(__GLIBC__)
    const int MmapThreshold = 32 << 20; // glibc's largest
    mallopt(M_MMAP_THRESHOLD, MmapThreshold);
    mallopt(M_TRIM_THRESHOLD, INT32_MAX);
    mallopt(M_TOP_PAD, 16 << 20);
#endif
}

} // namespace

int main(int argc, char **argv)
{
    keepFreedMemory();
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    PreviewOptions options;
    std::string error;
    const ArgumentsStatus status = parseArguments(arguments, &options, &error);
    if (status == ArgumentsStatus::Render)
        applyThreadsVariable(std::getenv(ThreadsVariable), &options);
    for (const std::string &w : options.warnings)
        report(std::string(), "warning: " + w);
    if (status == ArgumentsStatus::Help) {
        std::fputs(usageText(Program).c_str(), stdout);
        return 0;
    }
    if (status == ArgumentsStatus::Error) {
        report(std::string(), error + " (see --help)");
        return 2;
    }
    std::vector<std::string> warnings;
    int exitStatus = 1;
    // The budget keeps every scene far from running out of memory; should
    // one get there all the same, it fails as any unreadable scene does.
    try {
        exitStatus = runPreview(options, &warnings, &error);
    } catch (const std::bad_alloc &) {
        error = "out of memory";
    }
    for (const std::string &w : warnings)
        report(options.sceneFile, "warning: " + w);
    if (exitStatus != 0)
        report(options.sceneFile, error);
    return exitStatus;
}
