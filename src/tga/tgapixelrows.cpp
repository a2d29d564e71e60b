#include "tga/tgapixelrows.h"

#include <QtEndian>

#include <algorithm>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define TGA_HAVE_SSSE3_KERNELS 1
#include <immintrin.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace TgaPixelRows
{

namespace
{

inline quint32 opaquePixel(const uchar *bgr)
{
    return 0xff000000u | (quint32(bgr[2]) << 16) | (quint32(bgr[1]) << 8) | quint32(bgr[0]);
}

#ifdef TGA_HAVE_SSSE3_KERNELS
// Four pixels per step: a 16-byte load takes 12 bytes of pixels, the shuffle
// spreads them into the blue, green and red bytes of four ARGB32 pixels and
// the alpha bytes come from the mask. The load reaches 4 bytes past the four
// pixels, so the loop stops while at least 6 pixels are left, which keeps
// every load inside the row; the scalar tail does the rest.
__attribute__((target("ssse3"))) void widenSsse3(const uchar *src, quint32 *dst, int width)
{
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i alpha = _mm_set1_epi32(int(0xff000000u));
    int x = 0;
    for (; x + 6 <= width; x += 4) {
        const __m128i bgr = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 3 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + x), _mm_or_si128(_mm_shuffle_epi8(bgr, spread), alpha));
    }
    for (; x < width; ++x)
        dst[x] = opaquePixel(src + 3 * x);
}

__attribute__((target("ssse3"))) void widenReversedSsse3(const uchar *src, quint32 *dst, int width)
{
    const __m128i spread = _mm_setr_epi8(9, 10, 11, -1, 6, 7, 8, -1, 3, 4, 5, -1, 0, 1, 2, -1);
    const __m128i alpha = _mm_set1_epi32(int(0xff000000u));
    quint32 *out = dst + width;
    int x = 0;
    for (; x + 6 <= width; x += 4) {
        const __m128i bgr = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 3 * x));
        out -= 4;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_or_si128(_mm_shuffle_epi8(bgr, spread), alpha));
    }
    for (; x < width; ++x)
        *--out = opaquePixel(src + 3 * x);
}

bool cpuHasSsse3()
{
#if defined(__SSSE3__)
    return true;
#else
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3");
#endif
}
#endif

Wideners pickWideners()
{
    const Wideners simd = ssse3Wideners();
    if (simd.forward && simd.reversed)
        return simd;
    return {widenPortable, widenReversedPortable};
}

} // namespace

// The value is built arithmetically rather than by copying bytes, so the same
// loop is right on hosts of either byte order.
void widenPortable(const uchar *__restrict src, quint32 *__restrict dst, int width)
{
    for (int x = 0; x < width; ++x, src += 3)
        dst[x] = opaquePixel(src);
}

void widenReversedPortable(const uchar *__restrict src, quint32 *__restrict dst, int width)
{
    quint32 *out = dst + width;
    for (int x = 0; x < width; ++x, src += 3)
        *--out = opaquePixel(src);
}

Wideners ssse3Wideners()
{
#ifdef TGA_HAVE_SSSE3_KERNELS
    if (cpuHasSsse3())
        return {widenSsse3, widenReversedSsse3};
#endif
    return {nullptr, nullptr};
}

const Wideners &wideners()
{
    static const Wideners chosen = pickWideners();
    return chosen;
}

void fromFileByteOrder(quint32 *row, int width)
{
#if Q_BYTE_ORDER == Q_BIG_ENDIAN
    for (int x = 0; x < width; ++x)
        row[x] = qFromLittleEndian(row[x]);
#else
    Q_UNUSED(row);
    Q_UNUSED(width);
#endif
}

void reversePortable(quint32 *row, int width)
{
    std::reverse(row, row + width);
}

// SSE2 is part of every x86-64 processor, so this needs no run-time check.
// The outer blocks of four swap places reversed; fewer than eight pixels in
// the middle are left to the scalar reverse.
void reverse(quint32 *row, int width)
{
#if defined(__SSE2__)
    quint32 *low = row;
    quint32 *high = row + width;
    while (high - low >= 8) {
        high -= 4;
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(low));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(high));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(low), _mm_shuffle_epi32(b, _MM_SHUFFLE(0, 1, 2, 3)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(high), _mm_shuffle_epi32(a, _MM_SHUFFLE(0, 1, 2, 3)));
        low += 4;
    }
    std::reverse(low, high);
#else
    reversePortable(row, width);
#endif
}

} // namespace TgaPixelRows
