/*
    File references: the files a scene brings in (file -r), found where
    Maya finds them, read with the same readers, their nodes under their
    namespace ("chair:pCube1", nested "set:chair:pCube1"), and the edits
    the referencing file stores applied on top.

    Each file is read once however often it is referenced; its copies
    share its meshes. References nest up to MaxReferenceDepth; a file that
    references itself through others is refused, and all files of a render
    together stay within the scene file budget.
*/
#ifndef MAYAPREVIEW_REFERENCES_H
#define MAYAPREVIEW_REFERENCES_H

#include "mayapreview/scene/mayascene.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace MayaPreview
{

const int MaxReferenceDepth = 16;

class ReferenceLoader
{
public:
    // scenePath: the scene as the user has it (the renderer may be reading
    // a private copy elsewhere); threads as for the readers.
    ReferenceLoader(const std::string &scenePath, unsigned threads);

    // Brings the reference into the scene being read from the file at
    // `from` (empty: the scene itself).
    void load(const FileReference &ref, MayaScene *into, const std::string &from, int depth);
    // Applies the edits the scene's reference nodes hold; the scene's own
    // references must have been loaded.
    void applyEdits(MayaScene *scene);

    std::vector<std::string> takeWarnings() { return std::move(m_warnings); }

    // Where a reference's file is, trying in turn: the path as written
    // (environment variables expanded, a "{N}" copy number dropped),
    // relative to the referencing file's folder and to the scene's, then
    // below the project's scenes folder (workspace.mel in the scene's
    // folder or above it, its "scene" rule) and beside the scene by its
    // file name; empty when none is a regular file.
    std::string resolve(const std::string &written, const std::string &from) const;

private:
    const MayaScene *readOnce(const std::string &path, int depth, std::string *why);
    void instantiate(const MayaScene &file, const std::string &prefix, bool renaming, MayaScene *into);

    std::string m_sceneFolder;
    unsigned m_threads;
    std::map<std::string, std::unique_ptr<MayaScene>> m_files; // by resolved path; null while being read
    std::vector<std::string> m_warnings;
    // A file's units, to be compared with those of the scene it went into
    // once that scene is read.
    struct UnitCheck {
        const MayaScene *into;
        std::string prefix;
        AngleUnit angleUnit;
        std::string linearUnit;
    };
    std::vector<UnitCheck> m_unitChecks;
    uint64_t m_bytes = 0;
};

} // namespace MayaPreview

#endif
