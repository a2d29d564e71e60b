// libFuzzer target: every input is an argument vector for the preview
// renderer, its arguments separated by NUL bytes as the kernel hands them
// over.

#include "mayapreview/previewoptions.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace MayaPreview;

namespace
{

// NUL separates arguments rather than ending them, so empty ones survive: the bytes a, NUL, NUL, b
// give "a", "" and "b", and a trailing NUL adds a last empty argument.
std::vector<std::string> splitAtNul(const char *data, size_t size)
{
    std::vector<std::string> arguments;
    // Without this return the final push would turn empty input into one empty argument, and the
    // parser would never meet an empty vector.
    if (size == 0)
        return arguments;
    std::string current;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\0') {
            arguments.push_back(current);
            current.clear();
        } else {
            current += data[i];
        }
    }
    arguments.push_back(current);
    return arguments;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::vector<std::string> arguments = splitAtNul(reinterpret_cast<const char *>(data), size);
    PreviewOptions options;
    std::string error;
    const ArgumentsStatus status = parseArguments(arguments, &options, &error);
    if (status == ArgumentsStatus::Error && error.empty())
        std::abort();
    if (status == ArgumentsStatus::Render) {
        // Zero passes here; only a negative size aborts.
        if (options.width < 0 || options.height < 0)
            std::abort();
        outputPath(options);
    }
    // Runs whatever the status; front() on an empty vector would be undefined.
    usageText(arguments.empty() ? std::string() : arguments.front());
    return 0;
}
