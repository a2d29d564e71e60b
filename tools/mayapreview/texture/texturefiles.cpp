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

// The first candidate that is a regular file: devices, pipes and folders
// are never opened.
bool locate(const std::string &written, const std::string &sceneFile, std::string *found, uint64_t *bytes,
            std::string *why)
{
    bool sawOther = false;
    for (const std::string &candidate : textureCandidates(written, sceneFile)) {
        std::error_code error;
        const fs::file_status status = fs::status(candidate, error);
        if (error || !fs::exists(status))
            continue;
        if (!fs::is_regular_file(status)) {
            sawOther = true;
            continue;
        }
        const uintmax_t size = fs::file_size(candidate, error);
        if (error)
            continue;
        // No picture is empty; the files of /proc and /sys that say so
        // may never end or block when read.
        if (size == 0) {
            *why = "an empty file";
            return false;
        }
        *found = candidate;
        *bytes = uint64_t(size);
        return true;
    }
    *why = sawOther ? "not a regular file" : "file not found";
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
        uint64_t bytes = 0;
        const bool located = locate(written, m_sceneFile, &found, &bytes, &why);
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
            std::shared_ptr<TextureImage> image = m_reader->read(found, bytes, &why);
            if (image)
                buildSmallerLevels(image.get());
            outcome.image = std::move(image);
        }
        outcome.why = why;
        return m_byPath.emplace(key, outcome).first->second;
    }

private:
    const std::string &m_sceneFile;
    const TextureLimits &m_limits;
    // Loaded once the first picture is found.
    std::unique_ptr<PictureReader> m_reader;
    bool m_loaded = false;
    std::string m_missing;
    std::map<std::string, Outcome> m_byPath;
    size_t m_read = 0;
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

void warnUnread(const TextureFile &file, const std::string &why, std::vector<std::string> *warnings)
{
    if (warnings)
        warnings->push_back("texture \"" + file.path + "\" of " + file.node + " not read (" + why
                            + "); drawn in its material's colour");
}

// Every tile of a UDIM texture there is; one warning when none is read.
void loadTiles(const TextureFile &file, PictureSet *pictures, std::vector<std::string> *warnings)
{
    size_t length = 0;
    const size_t field = udimField(file.path, &length);
    if (field == std::string::npos) {
        warnUnread(file, "no UDIM tile number in the name", warnings);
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
        warnUnread(file, why, warnings);
}

} // namespace

void loadTextureFiles(const std::vector<TextureFile> &files, const std::string &sceneFile,
                      const TextureLimits &limits, std::vector<std::string> *warnings)
{
    PictureSet pictures(sceneFile, limits);
    for (const TextureFile &file : files) {
        if (!file.texture)
            continue;
        if (file.udim) {
            loadTiles(file, &pictures, warnings);
            continue;
        }
        const PictureSet::Outcome outcome = pictures.picture(file.path);
        if (!outcome.image && outcome.fresh)
            warnUnread(file, outcome.why, warnings);
        file.texture->image = outcome.image;
    }
}

} // namespace MayaPreview
