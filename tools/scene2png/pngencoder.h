#ifndef PNGENCODER_H
#define PNGENCODER_H

#include <QByteArray>

class QImage;

// Encodes a picture as PNG into *png; false when it cannot be encoded.
// Pictures of 8-bit RGB(A) pixels with no text, offset or colour space
// (the renderer's pictures and what scaling makes of them) are written
// here with libpng; every other picture goes through Qt's PNG writer.
// The pixels decode the same either way.
bool encodePng(const QImage &image, QByteArray *png);

#endif // PNGENCODER_H
