/*
    What a scene says about its picture, as Maya's renderer takes it, and
    the limits on picture sizes: one definition for the plug-in's size scan,
    the preview renderer and scene2png, so that the size a host is told and
    the picture it gets come from the same rule.

    The resolution rule: the render globals (defaultRenderGlobals) name their
    resolution node by a connection from its message plug into their
    resolution plug; without one, defaultResolution is the node. Its width
    and height are the picture's; an edge the scene leaves out, or sets
    outside 1..MaxPictureEdge, stays at its default.

    Standard C++ only and header-only, like the rest of this folder.
*/
#ifndef QMAYA_SCENEFACTS_H
#define QMAYA_SCENEFACTS_H

#include "formats/scenesignature.h"

#include <string>

namespace QMayaFormats
{

// What a renderer makes of a scene that says nothing about its resolution.
constexpr int DefaultPictureWidth = 960;
constexpr int DefaultPictureHeight = 540;

// The largest picture edge anything names: a scene's resolution, a
// thumbnail asked for. TGA keeps each edge in 16 bits.
constexpr int MaxPictureEdge = 65535;

// The largest edge a renderer is asked for with -x or -y: the plug-in asks
// for no more when it scales, and the preview renderer takes no more.
constexpr int MaxRequestedEdge = 16384;

// The largest picture the preview renderer draws, in pixels.
constexpr long long MaxPreviewPixels = 8192LL * 8192LL;

constexpr char RenderGlobalsNode[] = "defaultRenderGlobals";
constexpr char DefaultResolutionNode[] = "defaultResolution";
constexpr char ResolutionNodeType[] = "resolution";

// The render globals' plug the resolution node is connected to, by its
// short and its long name.
constexpr const char *GlobalsResolutionPlugs[] = {"res", "resolution"};

inline bool isGlobalsResolutionPlug(const std::string &attribute)
{
    return attribute == GlobalsResolutionPlugs[0] || attribute == GlobalsResolutionPlugs[1];
}

// The plug a node is connected by as a whole.
inline bool isMessagePlug(const std::string &attribute)
{
    return attribute == "msg" || attribute == "message";
}

inline bool isWidthPlug(const std::string &attribute)
{
    return attribute == "w" || attribute == "width";
}

inline bool isHeightPlug(const std::string &attribute)
{
    return attribute == "h" || attribute == "height";
}

// An edge as a scene sets it: whole pixels within 1..MaxPictureEdge, or 0
// for a value that sets none.
inline int sceneEdge(double value)
{
    if (!(value >= 1.0 && value <= double(MaxPictureEdge)))
        return 0;
    return int(value);
}

} // namespace QMayaFormats

#endif
