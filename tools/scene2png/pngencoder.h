#ifndef PNGENCODER_H
#define PNGENCODER_H

#include <QByteArray>

class QImage;

// Encodes a picture as PNG into *png; false when it cannot be encoded.
// Pictures of 8-bit RGB(A) pixels with no offset or colour space and only
// Latin-1 text (the renderer's pictures, what scaling makes of them, and
// thumbnail cache entries) are written here with libpng; every other
// picture goes through Qt's PNG writer. Pixels and text decode the same
// either way, and the text goes into the same kind of chunk.
bool encodePng(const QImage &image, QByteArray *png);

#endif // PNGENCODER_H
