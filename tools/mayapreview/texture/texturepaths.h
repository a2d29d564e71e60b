/*
    Where a file texture's picture is, as Maya finds it: the path as
    written, relative to the scene's folder and to its project (the folder
    with workspace.mel), and a path from another machine by its file name
    in the project's source images folder and beside the scene. Environment
    variables in the path are replaced by their values first, as Maya does.
*/
#ifndef MAYAPREVIEW_TEXTUREPATHS_H
#define MAYAPREVIEW_TEXTUREPATHS_H

#include <string>
#include <vector>

namespace MayaPreview
{

// The places to look, in order, for a texture whose .ftn is written;
// sceneFile is the scene's own path, empty when unknown (then relative
// paths are taken from the working directory). Backslashes count as
// separators; nothing is looked at but workspace.mel files. A path naming
// a variable that is not set has no candidates.
std::vector<std::string> textureCandidates(const std::string &written, const std::string &sceneFile);

// The path with its environment variables replaced by their values:
// "$NAME" and "${NAME}", and on paths written on Windows (a drive letter,
// a backslash or a leading "%") "%NAME%" too. Values are taken as they
// are, not expanded again. False, with the first variable not set in
// *unset, when one is not set or the result would be longer than
// MaxExpandedPath.
const size_t MaxExpandedPath = 4096;
bool expandVariables(const std::string &written, std::string *expanded, std::string *unset);

// The source images folder a workspace.mel's text names
// ("workspace -fr "sourceImages" "DIR";"), "sourceimages" when it names none.
std::string sourceImagesRule(const std::string &workspaceText);

} // namespace MayaPreview

#endif
