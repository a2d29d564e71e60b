#include "mayapreview/texture/texturefiles.h"

#include "mayapreview/texture/picturereader.h"
#include "mayapreview/texture/texturepaths.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <memory>
#include <system_error>

namespace MayaPreview
{

namespace
{

namespace fs = std::filesystem;

// What a path that is there but not a regular file is, for its warning.
std::string kindOfOther(fs::file_type type)
{
    switch (type) {
    case fs::file_type::directory:
        return "a folder, not a picture file";
    case fs::file_type::fifo:
        return "a pipe, not a picture file";
    case fs::file_type::character:
    case fs::file_type::block:
        return "a device, not a picture file";
    default:
        return "not a regular file";
    }
}

// What is known of a found file before it is read, to tell afterwards
// whether it changed meanwhile.
struct FileStamp {
    uint64_t bytes = 0;
    fs::file_time_type modified;
};

bool stampOf(const std::string &path, FileStamp *stamp)
{
    std::error_code error;
    const uintmax_t size = fs::file_size(path, error);
    if (error)
        return false;
    const fs::file_time_type modified = fs::last_write_time(path, error);
    if (error)
        return false;
    stamp->bytes = uint64_t(size);
    stamp->modified = modified;
    return true;
}

// The first candidate that is a regular file: devices, pipes and folders
// are never opened, and links are followed to what they name.
bool locate(const std::string &written, const std::string &sceneFile, std::string *found, FileStamp *stamp,
            std::string *why)
{
    std::string other;
    const std::vector<std::string> candidates = textureCandidates(written, sceneFile);
    std::string expanded, unset;
    if (candidates.empty() && !expandVariables(written, &expanded, &unset)) {
        *why = unset.empty() ? "file not found: the path is too long"
                             : "file not found: " + unset + " is not set in the environment";
        return false;
    }
    for (const std::string &candidate : candidates) {
        std::error_code error;
        const fs::file_status status = fs::status(candidate, error);
        if (error || !fs::exists(status))
            continue;
        if (!fs::is_regular_file(status)) {
            if (other.empty())
                other = kindOfOther(status.type());
            continue;
        }
        if (!stampOf(candidate, stamp))
            continue;
        // No picture is empty; the files of /proc and /sys that say so
        // may never end or block when read.
        if (stamp->bytes == 0) {
            *why = "an empty file";
            return false;
        }
        *found = candidate;
        return true;
    }
    *why = other.empty() ? "file not found" : other;
    return false;
}

// The pictures read so far, by the path they were found at (or as
// written where none was), so that files naming one picture share it.
class PictureSet
{
public:
    PictureSet(const std::string &sceneFile, const TextureLimits &limits)
        : m_sceneFile(sceneFile)
        , m_limits(limits)
    {
    }

    struct Outcome {
        std::shared_ptr<const TextureImage> image;
        std::string why;
        bool found = false;
        bool fresh = false; // first asked for just now
    };

    Outcome picture(const std::string &written)
    {
        std::string found, why;
        FileStamp stamp;
        const bool located = locate(written, m_sceneFile, &found, &stamp, &why);
        const std::string key = located ? found : written;
        auto it = m_byPath.find(key);
        if (it != m_byPath.end()) {
            Outcome known = it->second;
            known.fresh = false;
            return known;
        }
        Outcome outcome;
        outcome.found = located;
        outcome.fresh = true;
        if (located && m_read >= m_limits.maxTextures)
            why = "more than " + std::to_string(m_limits.maxTextures) + " textures";
        if (why.empty() && !m_loaded) {
            m_reader = loadPictureReader(m_limits, &m_missing);
            m_loaded = true;
        }
        if (why.empty() && !m_reader)
            why = "no picture reader: " + m_missing;
        if (why.empty()) {
            ++m_read;
            std::shared_ptr<TextureImage> image = m_reader->read(found, stamp.bytes, &why);
            // A file written to while it was read may be read half old,
            // half new, or ever longer: it is taken as it was or not at all.
            FileStamp after;
            if (image && (!stampOf(found, &after) || after.bytes != stamp.bytes || after.modified != stamp.modified)) {
                image.reset();
                why = "the file changed while it was read";
            }
            if (image) {
                buildSmallerLevels(image.get());
                m_bytes += levelBytes(*image);
                for (const TextureLevel &level : image->smaller)
                    m_bytes += levelBytes(level);
                ++m_pictures;
            }
            outcome.image = std::move(image);
        }
        outcome.why = why;
        return m_byPath.emplace(key, outcome).first->second;
    }

    size_t pictures() const { return m_pictures; }
    uint64_t bytes() const { return m_bytes; }

private:
    static uint64_t levelBytes(const TextureLevel &level) { return uint64_t(level.rgb.size()) * sizeof(float); }

    const std::string &m_sceneFile;
    const TextureLimits &m_limits;
    // Loaded once the first picture is found.
    std::unique_ptr<PictureReader> m_reader;
    bool m_loaded = false;
    std::string m_missing;
    std::map<std::string, Outcome> m_byPath;
    size_t m_read = 0;
    size_t m_pictures = 0;
    uint64_t m_bytes = 0;
};

// Where a UDIM tile's number stands in a path: "<UDIM>", or else the last
// four digits from 1001 to 1100 in its file name; npos when neither.
size_t udimField(const std::string &path, size_t *length)
{
    const size_t token = path.rfind("<UDIM>");
    if (token != std::string::npos) {
        *length = 6;
        return token;
    }
    const size_t slash = path.find_last_of("/\\");
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    for (size_t i = path.size(); i >= nameStart + 4; --i) {
        const size_t at = i - 4;
        const bool digits = std::all_of(path.begin() + long(at), path.begin() + long(i),
                                        [](char c) { return c >= '0' && c <= '9'; });
        const bool alone = (at == nameStart || !std::isdigit(static_cast<unsigned char>(path[at - 1])))
            && (i == path.size() || !std::isdigit(static_cast<unsigned char>(path[i])));
        if (digits && alone) {
            const int tile = std::stoi(path.substr(at, 4));
            if (tile >= 1001 && tile <= 1000 + int(UdimTiles)) {
                *length = 4;
                return at;
            }
        }
    }
    return std::string::npos;
}

// A path of a hostile scene may be megabytes long, a decoder's reason a
// paragraph; their ends say enough.
std::string shortened(const std::string &text, size_t most)
{
    if (text.size() <= most)
        return text;
    const size_t half = (most - 3) / 2;
    return text.substr(0, half) + "..." + text.substr(text.size() - half);
}

// A texture not read, as its warning names it: its path and why.
struct Unread {
    std::string path;
    std::string why;
};

void noteUnread(const TextureFile &file, const std::string &why, std::vector<Unread> *unread)
{
    unread->push_back(Unread{shortened(file.path, 64), shortened(why, 64)});
}

std::string unreadEntry(const Unread &u)
{
    return "\"" + u.path + "\" (" + u.why + ")";
}

// A scene moved without its textures would otherwise warn once for each
// of hundreds. The warning names at most MaxNamedUnread files, and fewer
// where their paths are long, so that it stays one line a terminal shows.
std::string unreadWarning(const std::vector<Unread> &unread)
{
    if (unread.size() == 1)
        return "texture " + unreadEntry(unread.front()) + " not read; drawn in its material's colour";
    const size_t MaxNamesLength = 200;
    std::string names;
    size_t named = 0;
    for (const Unread &u : unread) {
        const std::string entry = unreadEntry(u);
        if (named == MaxNamedUnread || (named > 0 && names.size() + entry.size() > MaxNamesLength))
            break;
        names += (named > 0 ? ", " : "") + entry;
        ++named;
    }
    if (named < unread.size())
        names += " and " + std::to_string(unread.size() - named) + " more";
    return std::to_string(unread.size()) + " textures not read, drawn in their materials' colours: " + names;
}

// Every tile of a UDIM texture there is; one warning when none is read.
void loadTiles(const TextureFile &file, PictureSet *pictures, std::vector<Unread> *unread)
{
    size_t length = 0;
    const size_t field = udimField(file.path, &length);
    if (field == std::string::npos) {
        noteUnread(file, "no UDIM tile number in the name", unread);
        return;
    }
    std::vector<std::shared_ptr<const TextureImage>> tiles(UdimTiles);
    bool any = false, fresh = false;
    std::string why = "file not found";
    for (size_t t = 0; t < UdimTiles; ++t) {
        std::string path = file.path;
        path.replace(field, length, std::to_string(1001 + t));
        const PictureSet::Outcome outcome = pictures->picture(path);
        tiles[t] = outcome.image;
        any = any || outcome.image;
        fresh = fresh || outcome.fresh;
        if (outcome.found && !outcome.image)
            why = outcome.why;
    }
    if (any)
        file.texture->tiles = std::move(tiles);
    else if (fresh)
        noteUnread(file, why, unread);
}

} // namespace

void loadTextureFiles(const std::vector<TextureFile> &files, const std::string &sceneFile,
                      const TextureLimits &limits, std::vector<std::string> *warnings, TextureStats *stats)
{
    PictureSet pictures(sceneFile, limits);
    std::vector<Unread> unread;
    for (const TextureFile &file : files) {
        if (!file.texture)
            continue;
        if (file.udim) {
            loadTiles(file, &pictures, &unread);
            continue;
        }
        const PictureSet::Outcome outcome = pictures.picture(file.path);
        if (!outcome.image && outcome.fresh)
            noteUnread(file, outcome.why, &unread);
        file.texture->image = outcome.image;
    }
    if (!unread.empty() && warnings)
        warnings->push_back(unreadWarning(unread));
    if (stats)
        *stats = TextureStats{pictures.pictures(), unread.size(), pictures.bytes()};
}

} // namespace MayaPreview
