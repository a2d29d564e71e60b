/*
    Render setup (Maya 2017 on): a renderSetupLayer node stands over a
    legacy render layer ("rs_" and its name, connected to its .lrl) whose
    members Maya works out when it renders, so the file holds no .dsm
    connections for it. The layer's members are what its collections
    select; the collections and their overrides hang below the layer by
    their parent links (.lit of the parent into each child's .pls).

    A collection's simpleSelector (its .c into the collection's .sel)
    selects:
    - by .pat, names separated by commas or blanks: "*" and "?" match
      within one namespace level, "::" ahead of a name lets it stand in any
      namespace, a leading "-" takes the names it matches away again (a
      pattern of exclusions alone starts from every node);
    - by .ssl, names or DAG paths one per line, always included;
    - only nodes of the kind .tf names: 0 all, 1 transforms (Maya's
      default), 2 shapes, 4 lights, 6 transforms and shapes; the other
      filters pick shaders, sets and the like, nothing drawn;
    - within what another selector chose where one feeds its .in (a
      collection inside a collection).
    What a collection selects is drawn with all that lies below it. An
    absOverride below a collection gives its .atr attribute (a long or
    short name) the .atv value on each node the collection selects; a
    relOverride gives it the value the file sets times .mul plus .ofs. A
    collection or override whose .se (self enabled) is off does nothing.
    Overrides Maya applied when the file was saved with a layer current
    (applyAbsOverride nodes feeding the attributes) are not followed: each
    layer's values come from its own overrides.
*/
#ifndef MAYAPREVIEW_RENDERSETUP_H
#define MAYAPREVIEW_RENDERSETUP_H

#include "mayapreview/evaluate/renderlayers.h"
#include "mayapreview/evaluate/scenelinks.h"

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace MayaPreview
{

// The renderSetupLayer standing over each legacy layer that has one.
std::unordered_map<int, int> renderSetupLayers(const SceneGraph &graph);

struct RenderSetupContent {
    std::unordered_set<int> members;
    std::vector<AttributeOverride> overrides;
    std::string warning; // empty unless something was left out
};

RenderSetupContent renderSetupContent(const SceneGraph &graph, int renderSetupLayer);

} // namespace MayaPreview

#endif
