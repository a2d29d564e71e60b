#include "mayapreview/previewoptions.h"
#include "mayapreview/previewrenderer.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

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

} // namespace

int main(int argc, char **argv)
{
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
