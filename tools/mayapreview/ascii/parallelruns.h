/*
    Work shared out over threads for the large numeric statements of Maya
    ASCII: a statement's bytes are cut into chunks, each read on a thread
    of its own, and the pieces joined in order, so that the result is the
    one a single thread would give.
*/
#ifndef MAYAPREVIEW_PARALLELRUNS_H
#define MAYAPREVIEW_PARALLELRUNS_H

#include <cstddef>
#include <functional>

namespace MayaPreview
{

// The CPUs this process may run on (its affinity mask), at least 1.
unsigned affinityThreadCount();

// Runs task(0) ... task(count - 1) on up to `threads` threads, the calling
// one among them, and returns when all are done. Where no thread can be
// started the calling thread runs them all.
void runChunks(size_t count, unsigned threads, const std::function<void(size_t)> &task);

} // namespace MayaPreview

#endif
