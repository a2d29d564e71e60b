#include "mayapreview/previewoptions.h"
#include "mayapreview/previewrenderer.h"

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

// One run builds a scene, its geometry and a picture, then exits. glibc
// maps each block from 128 KiB up on its own, and unmaps it when it is
// freed, so that the next such block is faulted in again page by page;
// only after the first frees does it learn to keep them. Blocks up to a few
// MiB, the arrays of each mesh of a scene of many, come from the heap from
// the start and are reused once freed; larger ones, the arrays of one huge
// mesh, are still given back whole when freed, which keeps the peak low.
void reuseFreedMemory()
{
#if defined(__GLIBC__)
    const int MmapThreshold = 4 << 20;
    mallopt(M_MMAP_THRESHOLD, MmapThreshold);
#endif
}

} // namespace

int main(int argc, char **argv)
{
    reuseFreedMemory();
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
