// Feeds arbitrary bytes to the resolution scanner in pieces whose sizes the
// input chooses, stepping over whatever the scanner offers to skip, as a
// random-access reader does.
#include "sceneinfo/sceneresolution.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    // The whole input is the scene, so that real scenes seed it as they are;
    // its last byte also picks the piece size (0: all at once) and whether
    // skippable bytes are stepped over.
    const size_t piece = data[size - 1] == 0 ? size : data[size - 1];
    const bool skipping = (size & 1) != 0;
    const char *p = reinterpret_cast<const char *>(data);
    const char *end = reinterpret_cast<const char *>(data + size);

    SceneInfo::ResolutionScanner scanner;
    while (p < end && !scanner.done()) {
        const uint64_t skippable = scanner.skippable();
        if (skipping && skippable > 0) {
            const uint64_t left = uint64_t(end - p);
            const uint64_t n = skippable < left ? skippable : left;
            scanner.skip(n);
            p += n;
            continue;
        }
        const size_t n = size_t(end - p) < piece ? size_t(end - p) : piece;
        scanner.feed(p, n);
        p += n;
    }
    const SceneInfo::Resolution r = scanner.resolution();
    if (r.width < 1 || r.width > QMayaFormats::MaxPictureEdge || r.height < 1 || r.height > QMayaFormats::MaxPictureEdge)
        abort();
    return 0;
}
