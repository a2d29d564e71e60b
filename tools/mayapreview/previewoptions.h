/*
    The renderer's command line: the options Maya's own command-line
    renderer takes that make sense for a preview.
*/
#ifndef MAYAPREVIEW_PREVIEWOPTIONS_H
#define MAYAPREVIEW_PREVIEWOPTIONS_H

#include "formats/rendercontract.h"

#include <string>
#include <vector>

namespace MayaPreview
{

struct PreviewOptions {
    std::string sceneFile;
    std::string outputDirectory; // empty: the current directory
    std::string imageName;       // empty: the scene file's base name
    std::string format = QMayaFormats::PictureFormat;
    int namingConvention = QMayaFormats::NamingConvention; // Maya's -fnc numbering, 3 = name.#.ext
    int padding = 1;
    int width = 0;               // 0: the scene's resolution
    int height = 0;
    std::string camera;
    int threads = 0;             // most threads drawing; 0: no cap
    bool describe = false;       // list the meshes on standard output, draw nothing
    std::vector<std::string> warnings;
};

enum class ArgumentsStatus { Render, Help, Error };

// Parses the arguments after the program name. Never exits: usage errors
// come back as Error with a one-line reason in *error.
ArgumentsStatus parseArguments(const std::vector<std::string> &arguments, PreviewOptions *options,
                               std::string *error);

// The variable capping the threads, for runs without --threads.
extern const char ThreadsVariable[];
// Takes the variable's value (null when unset) as the thread cap unless
// --threads gave one; a value that is no count is ignored with a warning.
void applyThreadsVariable(const char *value, PreviewOptions *options);

std::string usageText(const std::string &program);

// The picture's file name as -im, -fnc, -pad and -of name it for frame 1.
std::string outputFileName(const PreviewOptions &options);

// The picture's full path: the output directory joined with the file name.
std::string outputPath(const PreviewOptions &options);

} // namespace MayaPreview

#endif
