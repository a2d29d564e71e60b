/*
    Conversions from the file's doubles to integers. Converting a double
    outside an integer's range is undefined behaviour, and scene values are
    whatever the file says (1e300, inf, nan), so every such read goes
    through here.
*/
#ifndef MAYAPREVIEW_NUMERICCAST_H
#define MAYAPREVIEW_NUMERICCAST_H

namespace MayaPreview
{

// v rounded toward zero when that lands in [lowest, highest], else fallback.
inline int intInRange(double v, int lowest, int highest, int fallback)
{
    if (!(v > double(lowest) - 1.0 && v < double(highest) + 1.0))
        return fallback;
    return int(v);
}

} // namespace MayaPreview

#endif
