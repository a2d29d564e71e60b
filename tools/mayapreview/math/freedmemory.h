/*
    Memory freed by one thread stays with the pool it came from, which
    other threads do not allocate from: a run that frees the scene's data on
    one thread while others build triangles would hold both. Returning what
    is free to the system keeps the peak to what is in use.
*/
#ifndef MAYAPREVIEW_FREEDMEMORY_H
#define MAYAPREVIEW_FREEDMEMORY_H

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace MayaPreview
{

// Walks all free memory: worth it once a few MiB have been freed.
inline void returnFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace MayaPreview

#endif
