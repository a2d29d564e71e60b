/*
    Reader for Maya ASCII scenes.

    Maya ASCII is MEL: the reader recognises the few commands that describe
    nodes and their data and skips every other statement unexecuted, so a
    scene never runs anything of its own here.
*/
#ifndef MAYAPREVIEW_MAYAASCIIPARSER_H
#define MAYAPREVIEW_MAYAASCIIPARSER_H

#include "mayapreview/scene/bytesdone.h"
#include "mayapreview/scene/mayascene.h"

#include <cstddef>
#include <string>

namespace MayaPreview
{

enum class SceneFormat { MayaAscii, MayaBinary, NotAScene };

// Decides by content only; the renderer is often handed copies without
// an extension. For what is not a scene, *reason (when given) says why in
// a few words.
SceneFormat detectSceneFormat(const char *data, size_t size, std::string *reason = nullptr);

// Values of one statement (points, edges, faces, normals, animation keys)
// at least ParallelStatementBytes long are read on several threads, in
// chunks of at least ParallelChunkBytes. Shorter ones cost less to read
// than to share out.
const size_t ParallelStatementBytes = size_t(512) << 10;
const size_t ParallelChunkBytes = size_t(64) << 10;

// Shorter numeric statements of at least DeferredStatementBytes are each
// read whole on a thread of their own while the reader goes on, and their
// values joined into their nodes in statement order; no more than
// MaxDeferredBytes of statements wait to be joined at any time.
const size_t DeferredStatementBytes = size_t(16) << 10;
const size_t MaxDeferredBytes = size_t(16) << 20;

// Parses a whole Maya ASCII text held in memory. Returns false with a
// one-line reason in *error when the text is not well-formed enough to
// trust (an unterminated string or statement, for instance). Large
// statements are read on up to `threads` threads (0: as many as the CPU
// affinity allows); the scene is the same for any count. done, when set,
// hears between statements how far the reader is; onReference, when set,
// hears of every file reference where the file states it.
bool parseMayaAscii(const char *data, size_t size, MayaScene *scene, std::string *error, unsigned threads = 0,
                    const BytesDone &done = BytesDone(), const ReferenceHook &onReference = ReferenceHook());

} // namespace MayaPreview

#endif
