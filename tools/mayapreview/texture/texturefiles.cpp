#include "mayapreview/texture/texturefiles.h"

#include "mayapreview/texture/picturereader.h"
#include "mayapreview/texture/texturepaths.h"

#include <algorithm>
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
        *found = candidate;
        *bytes = uint64_t(size);
        return true;
    }
    *why = sawOther ? "not a regular file" : "file not found";
    return false;
}

} // namespace

void loadTextureFiles(const std::vector<TextureFile> &files, const std::string &sceneFile,
                      const TextureLimits &limits, std::vector<std::string> *warnings)
{
    if (files.empty())
        return;
    // Loaded once the first picture is found.
    std::unique_ptr<PictureReader> reader;
    bool loaded = false;
    std::string missing;
    struct Outcome {
        std::shared_ptr<const TextureImage> image;
        std::string why;
    };
    std::map<std::string, Outcome> byPath; // resolved path, or what was written where none is found
    size_t read = 0;
    for (const TextureFile &file : files) {
        if (!file.texture)
            continue;
        std::string found, why;
        uint64_t bytes = 0;
        std::string key = file.path;
        if (locate(file.path, sceneFile, &found, &bytes, &why))
            key = found;
        auto it = byPath.find(key);
        if (it == byPath.end()) {
            Outcome outcome;
            if (why.empty() && read >= limits.maxTextures)
                why = "more than " + std::to_string(limits.maxTextures) + " textures";
            if (why.empty() && !loaded) {
                reader = loadPictureReader(limits, &missing);
                loaded = true;
            }
            if (why.empty() && !reader)
                why = "no picture reader: " + missing;
            if (why.empty()) {
                ++read;
                outcome.image = reader->read(found, bytes, &why);
            }
            outcome.why = why;
            it = byPath.emplace(key, std::move(outcome)).first;
            if (!it->second.image && warnings)
                warnings->push_back("texture \"" + file.path + "\" of " + file.node + " not read ("
                                    + it->second.why + "); drawn in its material's colour");
        }
        file.texture->image = it->second.image;
    }
}

} // namespace MayaPreview
