/*
 * Turns the path written in a texture node into an ordered list of places to look for the picture.
 * textureCandidates() drives the rest: variables are expanded first, then backslashes become
 * slashes, then places are added from the most literal reading of the path to its bare file name.
 * The disk is touched only to find a workspace.mel above the scene and to read it; whether a
 * candidate exists is left to the caller. Nothing is kept between calls, so the environment and
 * the workspace are read anew each time.
 */
#include "mayapreview/texture/texturepaths.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace MayaPreview
{

namespace
{

namespace fs = std::filesystem;

// Folders above the scene searched for its project: Maya keeps scenes a
// level or two below it ("scenes/", "scenes/shots/").
const int MaxProjectDepth = 8;
// A workspace.mel is a few kilobytes; more is read no further.
const std::streamsize MaxWorkspaceBytes = 1 << 20;

std::string withSlashes(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// "/x", and paths of other systems: "C:/x", "//server/x".
bool isAbsolute(const std::string &path)
{
    return (!path.empty() && path[0] == '/')
        || (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0])));
}

bool isRegularFile(const fs::path &path)
{
    // The overload with an error code does not throw, so a folder that may not be entered simply
    // counts as having no such file.
    std::error_code error;
    return fs::is_regular_file(path, error);
}

std::string readWorkspace(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    // The buffer has its full size before the read and is cut to what arrived. A file that cannot
    // be opened gives an empty text, for which sourceImagesRule() answers with its default.
    std::string text(size_t(MaxWorkspaceBytes), '\0');
    in.read(&text[0], MaxWorkspaceBytes);
    text.resize(size_t(std::max<std::streamsize>(in.gcount(), 0)));
    return text;
}

// The nearest folder at or above the scene's that holds a workspace.mel.
bool findProject(const fs::path &sceneFolder, fs::path *project)
{
    fs::path folder = sceneFolder;
    for (int depth = 0; depth < MaxProjectDepth && !folder.empty(); ++depth) {
        if (isRegularFile(folder / "workspace.mel")) {
            *project = folder;
            return true;
        }
        // The parent of "/" is "/" itself, which would otherwise be tried until the depth ran out.
        // A relative folder ends the loop by its parent becoming empty.
        const fs::path parent = folder.parent_path();
        if (parent == folder)
            break;
        folder = parent;
    }
    return false;
}

void addCandidate(std::vector<std::string> *out, const fs::path &path)
{
    // Normalised before comparing, so "a/./b.png" and "a/b.png" are one candidate. The earlier
    // place is kept, which preserves the order of preference.
    const std::string s = path.lexically_normal().string();
    if (std::find(out->begin(), out->end(), s) == out->end())
        out->push_back(s);
}

bool isNameStart(char c)
{
    return c == '_' || std::isalpha(static_cast<unsigned char>(c));
}

bool isNameChar(char c)
{
    return c == '_' || std::isalnum(static_cast<unsigned char>(c));
}

// Where a variable's name ends from at, or at itself when none starts there.
size_t nameEnd(const std::string &text, size_t at)
{
    if (at >= text.size() || !isNameStart(text[at]))
        return at;
    size_t end = at + 1;
    while (end < text.size() && isNameChar(text[end]))
        ++end;
    return end;
}

bool writtenOnWindows(const std::string &path)
{
    return path.find('\\') != std::string::npos || (!path.empty() && path[0] == '%')
        || (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0])));
}

} // namespace

bool expandVariables(const std::string &written, std::string *expanded, std::string *unset)
{
    // Decided once on the path as written, so a value that brings in a backslash does not switch
    // "%NAME%" on halfway.
    const bool percent = writtenOnWindows(written);
    std::string out;
    size_t i = 0;
    while (i < written.size()) {
        const char c = written[i];
        // The name and where the reference ends: $NAME, ${NAME}, %NAME%.
        size_t nameFrom = i, nameTo = i, next = i;
        // An unclosed "${" leaves next at i, which marks it as no reference: the '$' is copied and
        // the scan goes on at the '{'.
        if (c == '$' && i + 1 < written.size() && written[i + 1] == '{') {
            nameFrom = i + 2;
            nameTo = nameEnd(written, nameFrom);
            if (nameTo < written.size() && written[nameTo] == '}' && nameTo > nameFrom)
                next = nameTo + 1;
        } else if (c == '$') {
            nameFrom = i + 1;
            nameTo = nameEnd(written, nameFrom);
            if (nameTo > nameFrom)
                next = nameTo;
        } else if (c == '%' && percent) {
            nameFrom = i + 1;
            nameTo = nameEnd(written, nameFrom);
            if (nameTo < written.size() && written[nameTo] == '%' && nameTo > nameFrom)
                next = nameTo + 1;
        }
        if (next == i) {
            // Not a reference: a '$' or '%' of the file's own name.
            out += c;
            ++i;
        } else {
            const std::string name = written.substr(nameFrom, nameTo - nameFrom);
            const char *value = std::getenv(name.c_str());
            // A variable set to nothing is still set: it expands to no characters and the path
            // stays usable.
            if (!value) {
                *unset = name;
                return false;
            }
            out += value;
            i = next;
        }
        // Checked after each step, so the text never grows by more than one value past the limit.
        // The cleared name tells this failure from a variable that is not set.
        if (out.size() > MaxExpandedPath) {
            unset->clear();
            return false;
        }
    }
    *expanded = std::move(out);
    return true;
}

std::string sourceImagesRule(const std::string &text)
{
    // workspace -fr "sourceImages" "sourceimages";
    const std::string key = "\"sourceImages\"";
    size_t at = 0;
    while ((at = text.find(key, at)) != std::string::npos) {
        const size_t lineStart = text.rfind('\n', at);
        const std::string head = text.substr(lineStart == std::string::npos ? 0 : lineStart + 1,
                                             at - (lineStart == std::string::npos ? 0 : lineStart + 1));
        // Moved past the key before any continue; otherwise the same match would be found again
        // without end.
        at += key.size();
        if (head.find("-fr") == std::string::npos && head.find("-fileRule") == std::string::npos)
            continue;
        const size_t open = text.find('"', at);
        const size_t close = open == std::string::npos ? open : text.find('"', open + 1);
        const size_t end = text.find_first_of(";\n", at);
        // The value must close before the statement or line does, or the quotes of a later rule
        // would be taken for this one's.
        if (close == std::string::npos || (end != std::string::npos && close > end))
            continue;
        const std::string rule = text.substr(open + 1, close - open - 1);
        if (!rule.empty())
            return withSlashes(rule);
    }
    return "sourceimages";
}

std::vector<std::string> textureCandidates(const std::string &writtenText, const std::string &sceneFile)
{
    // For "maps/wood.png" in "/p/scenes/a.ma", with the project at /p and the default rule, the
    // list is /p/scenes/maps/wood.png, /p/maps/wood.png, /p/sourceimages/wood.png,
    // /p/scenes/wood.png.
    std::vector<std::string> out;
    std::string expanded, unset;
    if (!expandVariables(writtenText, &expanded, &unset))
        return out;
    const std::string written = withSlashes(expanded);
    if (written.empty())
        return out;
    const bool absolute = isAbsolute(written);
    if (sceneFile.empty()) {
        addCandidate(&out, fs::path(written));
        return out;
    }
    const fs::path sceneFolder = fs::path(sceneFile).parent_path().empty() ? fs::path(".")
                                                                            : fs::path(sceneFile).parent_path();
    fs::path project;
    const bool inProject = findProject(sceneFolder, &project);
    if (absolute) {
        // A path with a drive letter is not tried as it stands, only by its file name below.
        if (written[0] == '/')
            addCandidate(&out, fs::path(written));
    } else {
        addCandidate(&out, sceneFolder / written);
        if (inProject)
            addCandidate(&out, project / written);
    }
    // Written on another machine, or moved since: by file name.
    const size_t slash = written.rfind('/');
    const std::string name = slash == std::string::npos ? written : written.substr(slash + 1);
    // A path ending in a slash, or in a dot folder, names no file to look for elsewhere.
    if (name.empty() || name == "." || name == "..")
        return out;
    if (inProject) {
        const std::string rule = sourceImagesRule(readWorkspace(project / "workspace.mel"));
        addCandidate(&out, (isAbsolute(rule) && rule[0] == '/' ? fs::path(rule) : project / rule) / name);
    }
    addCandidate(&out, sceneFolder / name);
    return out;
}

} // namespace MayaPreview
