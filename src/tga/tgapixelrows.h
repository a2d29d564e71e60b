#ifndef TGAPIXELROWS_H
#define TGAPIXELROWS_H

#include <QtGlobal>

// Row kernels of the TGA reader: they turn one row of file pixels into one row
// of QImage::Format_ARGB32 pixels (host-order 0xAARRGGBB values).
namespace TgaPixelRows
{

// Widens width 24-bit pixels (blue, green, red) from src into opaque pixels at
// dst, either in the same order or with the first source pixel at the end.
// src and dst must not overlap.
using WidenRow = void (*)(const uchar *src, quint32 *dst, int width);

struct Wideners
{
    WidenRow forward;
    WidenRow reversed;
};

// The fastest kernels this processor runs; chosen once per process.
const Wideners &wideners();

// The kernels that run everywhere, and that every faster kernel must equal.
void widenPortable(const uchar *src, quint32 *dst, int width);
void widenReversedPortable(const uchar *src, quint32 *dst, int width);

// The SSSE3 kernels, or null when this build or this processor lacks SSSE3.
Wideners ssse3Wideners();

// Turns a row of 32-bit file pixels (blue, green, red, alpha), already in
// place, into host-order pixels: nothing to do on little-endian hosts.
void fromFileByteOrder(quint32 *row, int width);

// Reverses the order of width pixels in place.
void reverse(quint32 *row, int width);
void reversePortable(quint32 *row, int width);

} // namespace TgaPixelRows

#endif // TGAPIXELROWS_H
