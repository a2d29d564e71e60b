/*
    Buffers of plain values that are written in full before they are read:
    sample buffers, worked-out vertices, the picture. std::vector would
    zero them first, on the one thread that sizes them, touching every page
    of tens of megabytes before the threads that fill them get to.

    Buffers of megabytes are asked for in huge pages where asking cannot
    stall (formats/hugepages.h): one fault then maps two megabytes rather
    than four kilobytes, and the threads first touching their bands do not
    queue on the kernel's page lists in turn.
*/
#ifndef MAYAPREVIEW_UNINITIALIZED_H
#define MAYAPREVIEW_UNINITIALIZED_H

#include "formats/hugepages.h"

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace MayaPreview
{

namespace HugePages
{
const size_t PageBytes = QMayaFormats::HugePages::PageBytes;
// Smaller buffers would waste most of a huge page.
const size_t SmallestBuffer = size_t(4) << 20;

inline bool suits(size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    return bytes >= SmallestBuffer;
#else
    (void)bytes;
    return false;
#endif
}

inline void *allocate(size_t bytes)
{
    void *p = ::operator new(bytes, std::align_val_t(PageBytes));
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Only a hint, over the whole huge pages the buffer holds: without
    // huge pages it is mapped as any other.
    if (QMayaFormats::HugePages::adviceCannotStall(bytes / PageBytes))
        madvise(p, bytes & ~(PageBytes - 1), MADV_HUGEPAGE);
#endif
    return p;
}

inline void release(void *p)
{
    ::operator delete(p, std::align_val_t(PageBytes));
}
} // namespace HugePages

// An allocator that leaves the values a vector grows by as they were
// allocated, for types where that is a value at all.
template <typename T>
struct UninitializedAllocator : std::allocator<T> {
    static_assert(std::is_trivially_default_constructible_v<T>, "only for plain values");
    template <typename U>
    struct rebind {
        using other = UninitializedAllocator<U>;
    };
    UninitializedAllocator() = default;
    template <typename U>
    UninitializedAllocator(const UninitializedAllocator<U> &) noexcept
    {
    }
    T *allocate(size_t n)
    {
        if (n <= size_t(-1) / sizeof(T) && HugePages::suits(n * sizeof(T)))
            return static_cast<T *>(HugePages::allocate(n * sizeof(T)));
        return std::allocator<T>::allocate(n);
    }
    void deallocate(T *p, size_t n) noexcept
    {
        if (HugePages::suits(n * sizeof(T)))
            HugePages::release(p);
        else
            std::allocator<T>::deallocate(p, n);
    }
    template <typename U>
    void construct(U *p) noexcept
    {
        ::new (static_cast<void *>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U *p, Args &&...args)
    {
        ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
    }
};

template <typename T>
using UninitializedVector = std::vector<T, UninitializedAllocator<T>>;

} // namespace MayaPreview

#endif
