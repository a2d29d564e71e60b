/*
    Buffers of plain values that are written in full before they are read:
    sample buffers, worked-out vertices, the picture. std::vector would
    zero them first, on the one thread that sizes them, touching every page
    of tens of megabytes before the threads that fill them get to.
*/
#ifndef MAYAPREVIEW_UNINITIALIZED_H
#define MAYAPREVIEW_UNINITIALIZED_H

#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace MayaPreview
{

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
