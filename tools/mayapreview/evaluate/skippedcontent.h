/*
    What a scene holds that the preview does not draw, for the one warning
    line that tells an empty picture of an empty scene from a failure.
*/
#ifndef MAYAPREVIEW_SKIPPEDCONTENT_H
#define MAYAPREVIEW_SKIPPEDCONTENT_H

#include "mayapreview/scene/mayascene.h"

#include <string>

namespace MayaPreview
{

// "nothing to draw: ..." naming the kinds of content skipped.
std::string nothingToDrawWarning(const MayaScene &scene);

} // namespace MayaPreview

#endif
