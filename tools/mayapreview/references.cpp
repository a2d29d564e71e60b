/*
 * Finds the files a scene references, reads them and copies their nodes into it under prefixed
 * names. load resolves a path, has readOnce parse the file, and passes the result to instantiate;
 * while parsing, a hook calls load again for nested references, so a file is complete before it is
 * copied. m_files caches parsed scenes by canonical path, and a null entry marks one still being
 * read, which is how cycles are noticed. instantiate queues unit checks that applyEdits settles,
 * so applyEdits has to run after a scene's units and references are in.
 */
#include "mayapreview/references.h"

#include "mayapreview/ascii/mayaasciiparser.h"
#include "mayapreview/binary/mayabinaryreader.h"
#include "mayapreview/math/previewbudget.h"
#include "mayapreview/scene/attributenames.h"
#include "mayapreview/scenefile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace MayaPreview
{

namespace
{

// Nodes of all files together: copies of a large file referenced many
// times stop here.
const size_t MaxNodes = 4000000;
// How far up workspace.mel is looked for, and how much of it is read.
const int MaxProjectLevels = 32;
const size_t MaxWorkspaceBytes = 256 << 10;

bool isRegularFile(const std::string &path)
{
    // stat follows symbolic links, so a link to a file counts; a folder does not.
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string folderOf(const std::string &path)
{
    const size_t slash = path.find_last_of("/\\");
    // A slash at the start is kept, so the folder of "/a.ma" is "/" and the folder of "/" is "/"
    // again, which is what ends the upward walk in projectScenes.
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

std::string fileNameOf(const std::string &path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool isAbsolute(const std::string &path)
{
    // Backslashes and drive letters count on every platform, so a path written on Windows is not
    // joined to a local folder.
    return (!path.empty() && (path[0] == '/' || path[0] == '\\'))
        || (path.size() > 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':');
}

std::string joined(const std::string &folder, const std::string &relative)
{
    if (folder.empty() || folder == ".")
        return relative;
    return folder.back() == '/' ? folder + relative : folder + '/' + relative;
}

// $VAR, ${VAR} and %VAR% from the environment; unknown ones stay as written.
std::string expandVariables(const std::string &path)
{
    std::string out;
    // The length test stops expansion once 4096 bytes are out and drops the rest. Values are
    // appended without being scanned again, so a variable that mentions itself cannot loop.
    for (size_t i = 0; i < path.size() && out.size() < 4096;) {
        const char c = path[i];
        size_t nameStart = std::string::npos, nameEnd = 0, next = 0;
        if (c == '$' && i + 1 < path.size() && path[i + 1] == '{') {
            const size_t close = path.find('}', i + 2);
            if (close != std::string::npos) {
                nameStart = i + 2;
                nameEnd = close;
                next = close + 1;
            }
        } else if (c == '$') {
            // For "$ROOT/a.ma" the name spans 1 to 5 and reading resumes at 5, the slash. A "$"
            // with no name after it leaves nameStart unset and is copied as it stands.
            size_t j = i + 1;
            while (j < path.size() && (std::isalnum(static_cast<unsigned char>(path[j])) || path[j] == '_'))
                ++j;
            if (j > i + 1) {
                nameStart = i + 1;
                nameEnd = j;
                next = j;
            }
        } else if (c == '%') {
            const size_t close = path.find('%', i + 1);
            if (close != std::string::npos && close > i + 1) {
                nameStart = i + 1;
                nameEnd = close;
                next = close + 1;
            }
        }
        if (nameStart != std::string::npos) {
            const char *value = std::getenv(path.substr(nameStart, nameEnd - nameStart).c_str());
            if (value) {
                out += value;
                i = next;
                continue;
            }
        }
        // Without a name or a value just this one character is copied, so the rest of an unknown
        // variable goes through the loop as ordinary text.
        out += c;
        ++i;
    }
    return out;
}

// Maya marks a file referenced more than once as "name.ma{1}".
std::string withoutCopyNumber(const std::string &path)
{
    if (path.empty() || path.back() != '}')
        return path;
    const size_t open = path.rfind('{');
    if (open == std::string::npos)
        return path;
    // In "tree.ma{12}" the brace is at 7, and 8 and 9 are digits, which leaves "tree.ma". A name
    // such as "tree{b}" is returned whole, since its braces belong to it.
    for (size_t i = open + 1; i + 1 < path.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(path[i])))
            return path;
    }
    return path.substr(0, open);
}

std::string readSmallFile(const std::string &path)
{
    // A missing, unreadable or empty file gives the same empty string, which projectScenes takes
    // as no workspace here.
    if (!isRegularFile(path))
        return std::string();
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return std::string();
    std::string text(MaxWorkspaceBytes, '\0');
    // Cut to what was read; a longer file is silently truncated at MaxWorkspaceBytes.
    text.resize(std::fread(&text[0], 1, text.size(), f));
    std::fclose(f);
    return text;
}

// The project's scenes folder: workspace.mel in the folder or above it,
// its rule for "scene" ("scenes" unless it says otherwise).
std::string projectScenes(const std::string &folder)
{
    std::string dir = folder;
    // A relative folder climbs too: "a/b", then "a", then ".", whose parent is itself and ends the
    // loop.
    for (int level = 0; level < MaxProjectLevels && !dir.empty(); ++level) {
        const std::string text = readSmallFile(joined(dir, "workspace.mel"));
        if (!text.empty()) {
            std::string rule = "scenes";
            const size_t at = text.find("\"scene\"");
            if (at != std::string::npos) {
                // The search starts past the 7 characters of "scene" with its quotes and takes the
                // next quoted string. In "scene" "shots" the quotes are at 8 and 14, giving the
                // five letters of shots. An empty or unclosed string keeps the default.
                const size_t open = text.find('"', at + 7);
                const size_t close = open == std::string::npos ? open : text.find('"', open + 1);
                if (close != std::string::npos && close > open + 1)
                    rule = text.substr(open + 1, close - open - 1);
            }
            // The nearest non-empty workspace.mel decides, even when it has no rule for scenes.
            return isAbsolute(rule) ? rule : joined(dir, rule);
        }
        const std::string up = folderOf(dir);
        if (up == dir)
            break;
        dir = up;
    }
    return std::string();
}

std::string canonicalPath(const std::string &path)
{
#ifdef _WIN32
    char full[4096];
    return _fullpath(full, path.c_str(), sizeof(full)) ? std::string(full) : path;
#else
    // Links and ".." are resolved so that different spellings of one file share a key in m_files;
    // a path that cannot be resolved serves as its own key.
    char *resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return path;
    std::string out(resolved);
    std::free(resolved);
    return out;
#endif
}

// A name inside a quoted MEL string.
std::string quoted(const std::string &s)
{
    std::string out = "\"";
    for (const char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + '"';
}

// Flags of a parent or addAttr edit, passed on only where they are flags.
std::string flagsOnly(const std::string &flags)
{
    // One character outside the set, such as a semicolon or a line break, drops the whole string,
    // as does an odd number of quotes, since either could end or swallow the command the flags are
    // pasted into.
    for (const char c : flags) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != ' ' && c != '.' && c != '"'
            && c != '_')
            return std::string();
    }
    return std::count(flags.begin(), flags.end(), '"') % 2 ? std::string() : flags;
}

bool isNumberItem(const std::string &item)
{
    // The first character of an item tells its kind. "W12" and "W-1" are numbers; "W" alone is
    // not, and neither is "S12", which is text.
    return item.size() > 1 && item[0] == 'W'
        && std::all_of(item.begin() + 1, item.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || c == '-'; });
}

} // namespace

ReferenceLoader::ReferenceLoader(const std::string &scenePath, unsigned threads)
    : m_sceneFolder(folderOf(scenePath))
    , m_threads(threads)
{
    // The scene is being read: a reference back to it is a cycle.
    if (isRegularFile(scenePath))
        m_files[canonicalPath(scenePath)] = nullptr;
}

// Builds a list of places to look, best first, and returns the first regular file, or an empty
// string. from is the referencing file; empty means the top scene.
std::string ReferenceLoader::resolve(const std::string &written, const std::string &from) const
{
    // Variables go first, so a copy number at the end is stripped from the expanded path.
    const std::string path = withoutCopyNumber(expandVariables(written));
    const std::string fromFolder = from.empty() ? m_sceneFolder : folderOf(from);
    std::vector<std::string> candidates;
    if (isAbsolute(path)) {
        candidates.push_back(path);
    } else {
        candidates.push_back(joined(fromFolder, path));
        candidates.push_back(joined(m_sceneFolder, path));
    }
    // Looked up from the top scene's folder for nested references too, so one project serves the
    // whole tree.
    const std::string scenes = projectScenes(m_sceneFolder);
    if (!scenes.empty() && !isAbsolute(path))
        candidates.push_back(joined(scenes, path));
    // A path from another machine (a drive letter, another mount): by its
    // name below the project's scenes and beside the scene.
    const std::string name = fileNameOf(path);
    if (!scenes.empty())
        candidates.push_back(joined(scenes, name));
    candidates.push_back(joined(fromFolder, name));
    candidates.push_back(joined(m_sceneFolder, name));
    for (const std::string &candidate : candidates) {
        if (isRegularFile(candidate))
            return candidate;
    }
    return std::string();
}

// A reference that cannot be used adds a warning and leaves the scene without its nodes; reading
// goes on. depth is the nesting level of the file holding the reference.
void ReferenceLoader::load(const FileReference &ref, MayaScene *into, const std::string &from, int depth)
{
    if (ref.deferred)
        return; // saved unloaded: Maya leaves it so
    if (depth >= MaxReferenceDepth) {
        m_warnings.push_back("reference \"" + ref.path + "\" not read: references nest deeper than "
                             + std::to_string(MaxReferenceDepth));
        return;
    }
    const std::string path = resolve(ref.path, from);
    if (path.empty()) {
        m_warnings.push_back("reference \"" + ref.path + "\" not found");
        return;
    }
    std::string why;
    const MayaScene *file = readOnce(path, depth, &why);
    if (!file) {
        m_warnings.push_back("reference \"" + ref.path + "\" not read: " + why);
        return;
    }
    // Tested before copying. The file's count already includes the nodes of its own nested
    // references.
    if (into->nodes.size() + file->nodes.size() > MaxNodes) {
        m_warnings.push_back("reference \"" + ref.path + "\" not read: more than " + std::to_string(MaxNodes)
                             + " nodes in all");
        return;
    }
    // The namespace comes first, then the rename prefix, then the file's name. ":set" becomes
    // "set"; with neither given, "props/chair.v2.ma" becomes "chair.v2", cut at the last dot. A
    // name whose only dot comes first is kept whole.
    std::string prefix = ref.nameSpace;
    bool renaming = false;
    if (!prefix.empty() && prefix[0] == ':')
        prefix.erase(0, 1);
    if (prefix.empty() && !ref.renamePrefix.empty()) {
        prefix = ref.renamePrefix;
        renaming = true;
    }
    if (prefix.empty()) {
        // Maya names the namespace after the file.
        prefix = fileNameOf(path);
        const size_t dot = prefix.rfind('.');
        if (dot != std::string::npos && dot > 0)
            prefix.erase(dot);
    }
    instantiate(*file, prefix, renaming, into);
}

// Returns a scene that m_files owns, so callers copy from it and do not free it. A second
// reference to the same file gets the same parsed scene. Null means a failure or a cycle, with the
// reason in why.
const MayaScene *ReferenceLoader::readOnce(const std::string &path, int depth, std::string *why)
{
    const std::string key = canonicalPath(path);
    const auto known = m_files.find(key);
    if (known != m_files.end()) {
        // A null entry means the file is still being parsed further up the call chain, or is the
        // top scene itself.
        if (!known->second)
            *why = "it references itself";
        return known->second.get();
    }
    SceneFile file;
    // The files share one allowance: what earlier ones used is taken off, and min keeps the
    // remainder from going below zero.
    if (!file.open(path, Budget::MaxSceneFileBytes - std::min(m_bytes, Budget::MaxSceneFileBytes), why)) {
        *why = "the scene and its references are larger than " + std::to_string(Budget::MaxSceneFileBytes >> 20)
            + " MiB in all, or " + *why;
        return nullptr;
    }
    if (!file.load(why))
        return nullptr;
    m_bytes += file.size();
    m_files[key] = nullptr; // being read: a reference back to it is a cycle
    auto scene = std::make_unique<MayaScene>();
    // The parser calls this when it meets a reference. Passing path makes relative names resolve
    // from this file, and depth + 1 is what load tests against its limit. It holds scene by
    // reference, so scene must stay in place until parsing ends.
    const ReferenceHook hook = [this, &scene, &path, depth](const FileReference &ref) {
        load(ref, scene.get(), path, depth + 1);
    };
    const char *data = file.data();
    const size_t size = size_t(file.size());
    std::string reason;
    // The format is told from the content, not the extension. The last branch uses a comma
    // expression to set the reason and yield false.
    const bool read = detectSceneFormat(data, size) == SceneFormat::MayaBinary
        ? parseMayaBinary(data, size, scene.get(), &reason, BytesDone(), hook)
        : detectSceneFormat(data, size) == SceneFormat::MayaAscii
        ? parseMayaAscii(data, size, scene.get(), &reason, m_threads, BytesDone(), hook)
        : (reason = "not a Maya scene", false);
    if (!read) {
        // The marker has to go, or a later reference to this file would be reported as a cycle.
        m_files.erase(key);
        *why = reason;
        return nullptr;
    }
    // Done before the scene is cached, so copies made from it already contain its edits.
    applyEdits(scene.get());
    for (const std::string &w : scene->warnings)
        m_warnings.push_back(fileNameOf(path) + ": " + w);
    scene->warnings.clear();
    // Taken before the move, which leaves scene empty.
    const MayaScene *result = scene.get();
    m_files[key] = std::move(scene);
    return result;
}

namespace
{

// currentUnit -l takes long and short names alike.
std::string linearUnitName(const std::string &unit)
{
    static const std::pair<const char *, const char *> names[] = {
        {"millimeter", "mm"}, {"centimeter", "cm"}, {"meter", "m"}, {"kilometer", "km"},
        {"inch", "in"},       {"foot", "ft"},       {"yard", "yd"}, {"mile", "mi"},
    };
    // Unknown names come back unchanged, so two files with the same unlisted unit still compare
    // equal.
    for (const auto &n : names) {
        if (unit == n.first)
            return n.second;
    }
    return unit;
}

} // namespace

// Copies a parsed file into a scene. mapped turns a node index of the file into one of the scene,
// and own marks the nodes that were really copied; parents, connections and relationships are then
// carried over with the help of both.
void ReferenceLoader::instantiate(const MayaScene &file, const std::string &prefix, bool renaming, MayaScene *into)
{
    // With the prefix "chair", node "leg" becomes "chair:leg" under a namespace and "chair_leg"
    // when renaming.
    const std::string join = renaming ? prefix + "_" : prefix + ":";
    // Every name of a DAG path gets the namespace.
    const auto qualify = [&join](const std::string &name) {
        std::string out;
        size_t start = 0;
        // Empty parts keep their bars but get no prefix, so "|a|b" becomes "|chair:a|chair:b" and
        // an empty name stays empty.
        while (start <= name.size()) {
            const size_t bar = name.find('|', start);
            const std::string part = name.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
            if (!part.empty())
                out += join + part;
            if (bar == std::string::npos)
                break;
            out += '|';
            start = bar + 1;
        }
        return out;
    };
    // Default nodes every session has (those a file only selects, with no
    // type) and shared ones stay the scene's own.
    std::vector<int> mapped(file.nodes.size(), -1);
    std::vector<char> own(file.nodes.size(), 0);
    for (size_t i = 0; i < file.nodes.size(); ++i) {
        const SceneNode &n = file.nodes[i];
        if (n.type.empty() || n.shared) {
            const int existing = into->findNode(n.name);
            // An existing node of that name is reused; otherwise a bare one is added without a
            // prefix, so further references find it and share it.
            mapped[i] = existing >= 0 ? existing : into->addNode(n.type, n.name, -1);
            continue;
        }
        const int copy = into->addNode(n.type, join + n.name, -1);
        // Taken after addNode, because adding a node may move the others.
        SceneNode &c = into->nodes[size_t(copy)];
        c.attributes = n.attributes;
        c.mesh = n.mesh;
        c.nurbs = n.nurbs;
        mapped[i] = copy;
        own[i] = 1;
    }
    // A second pass, since a parent may stand after its child in the list and needs its place in
    // mapped first.
    for (size_t i = 0; i < file.nodes.size(); ++i) {
        if (!own[i])
            continue;
        for (int p : file.nodes[i].parents) {
            // Negative or out-of-range parents are skipped, which leaves the copy at the top.
            if (p >= 0 && size_t(p) < mapped.size())
                into->addParent(mapped[i], mapped[size_t(p)]);
        }
    }
    // Connections and members go by name. A name that finds a node not copied takes that node's
    // name in the scene; other names, including those the file does not know, get the prefix.
    const auto rename = [&](const std::string &name) {
        const int n = file.findNode(name);
        if (n >= 0 && !own[size_t(n)])
            return into->nodes[size_t(mapped[size_t(n)])].name;
        return qualify(name);
    };
    into->connections.reserve(into->connections.size() + file.connections.size());
    for (const Connection &c : file.connections)
        into->connections.push_back({rename(c.sourceNode), c.sourceAttribute, rename(c.destinationNode), c.destinationAttribute});
    for (const Relationship &r : file.relationships) {
        Relationship renamed{r.kind, rename(r.node), {}};
        for (const std::string &member : r.members)
            renamed.members.push_back(rename(member));
        into->relationships.push_back(std::move(renamed));
    }
    // Maya writes the references ahead of the scene's own units: they are
    // compared once the scene is read.
    m_unitChecks.push_back({into, prefix, file.angleUnit, linearUnitName(file.linearUnit)});
}

// Finishes a scene once it is parsed: compares units, rewrites the saved reference edits as MEL,
// parses that text into the same scene, then removes the connections the edits broke.
void ReferenceLoader::applyEdits(MayaScene *scene)
{
    for (auto check = m_unitChecks.begin(); check != m_unitChecks.end();) {
        // Checks for other scenes stay queued, because nested files finish while the ones that
        // reference them are still being read.
        if (check->into != scene) {
            ++check;
            continue;
        }
        // Linear names are brought to their short form on both sides, so "centimeter" and "cm"
        // raise no warning.
        if (check->angleUnit != scene->angleUnit || check->linearUnit != linearUnitName(scene->linearUnit))
            m_warnings.push_back("a reference under \"" + check->prefix
                                 + "\" uses other units than the scene; its values are taken as they are");
        check = m_unitChecks.erase(check);
    }
    // The items: the reference node's name, then for it and each reference
    // below it a name and a count of edits, each an edit code and its
    // fields: 0 parent, 1 addAttr, 2 setAttr, 3 connectAttr, 4
    // disconnectAttr, 5 a connection to a placeholder (not drawn).
    std::string mel;
    std::vector<std::pair<std::string, std::string>> disconnect;
    for (const auto &edits : scene->referenceEdits) {
        const std::vector<std::string> &items = edits.second;
        // Skips the leading reference node name.
        size_t at = items.empty() ? 0 : 1;
        // Take the items SchairRN, Schair, W1, W2, Schair:leg, Stx, S5. From index 1 come a name
        // and a count of one; the edit has code 2 and the fields chair:leg, tx and 5, and it
        // becomes setAttr "chair:leg.tx" 5. Items that do not fit this pattern end the list.
        while (at + 1 < items.size() && items[at][0] == 'S' && isNumberItem(items[at + 1])) {
            long count = std::strtol(items[at + 1].c_str() + 1, nullptr, 10);
            at += 2;
            // The count is an upper bound: a list that ends early or a text item where a code
            // belongs stops the loop too.
            for (; count > 0 && at < items.size() && isNumberItem(items[at]); --count) {
                const long code = std::strtol(items[at].c_str() + 1, nullptr, 10);
                ++at;
                // Code 5 carries a second number, stepped over here so that it is not taken for
                // the next edit's code.
                if (code == 5 && at < items.size() && isNumberItem(items[at]))
                    ++at;
                std::vector<std::string> fields;
                // Fields run up to the next number, and their kind letter is dropped. Text made of
                // digits still starts with S, so it does not end the run. Unknown codes and edits
                // with too few fields produce nothing.
                while (at < items.size() && !isNumberItem(items[at]))
                    fields.push_back(items[at++].substr(1));
                if (code == 0 && fields.size() >= 2)
                    mel += "parent " + (fields.size() > 2 ? flagsOnly(fields[2]) : std::string()) + ' ' + quoted(fields[0]) + ' '
                        + quoted(fields[1]) + ";\n";
                else if (code == 1 && fields.size() >= 3)
                    mel += "select -ne " + quoted(fields[0]) + ";\naddAttr -ln " + quoted(fields[1]) + " -sn "
                        + quoted(fields[2]) + ' ' + (fields.size() > 3 ? flagsOnly(fields[3]) : std::string()) + ";\n";
                else if (code == 2 && fields.size() >= 3)
                    mel += "setAttr " + quoted(fields[0] + '.' + fields[1]) + ' ' + fields[2] + ";\n";
                else if (code == 3 && fields.size() >= 2)
                    mel += "connectAttr " + quoted(fields[0]) + ' ' + quoted(fields[1]) + ";\n";
                else if (code == 4 && fields.size() >= 2)
                    disconnect.emplace_back(fields[0], fields[1]);
            }
        }
    }
    // Emptied so that another call on this scene does not apply the same edits again.
    scene->referenceEdits.clear();
    if (!mel.empty()) {
        std::string reason;
        // Edits are parsed as one text in their saved order, so a setAttr can follow the addAttr
        // it depends on. A failure becomes a warning and the scene is kept.
        if (!parseMayaAscii(mel.data(), mel.size(), scene, &reason, m_threads))
            m_warnings.push_back("reference edits not applied: " + reason);
    }
    // Disconnections wait until the text is parsed, so connections made by the edits are matched
    // as well.
    for (const auto &d : disconnect) {
        Connection c;
        // A plug that cannot be split into node and attribute is passed over.
        if (!splitPlug(*scene, d.first, &c.sourceNode, &c.sourceAttribute)
            || !splitPlug(*scene, d.second, &c.destinationNode, &c.destinationAttribute))
            continue;
        const int source = scene->findNode(c.sourceNode), destination = scene->findNode(c.destinationNode);
        scene->connections.erase(
            std::remove_if(scene->connections.begin(), scene->connections.end(),
                           [&](const Connection &k) {
                               // Nodes are compared by index rather than by text, since one node
                               // can be written by its short name or by a DAG path. Attribute
                               // names have to match exactly.
                               return k.sourceAttribute == c.sourceAttribute && k.destinationAttribute == c.destinationAttribute
                                   && scene->findNode(k.sourceNode) == source
                                   && scene->findNode(k.destinationNode) == destination;
                           }),
            scene->connections.end());
    }
}

} // namespace MayaPreview
