/*
    Which shading group each face of each instance of a shape belongs to:
    whole instances through .iog[k], faces through .iog[k].og[j] with the
    face lists of the shape's .gcl or of the groupParts node its groupId
    feeds.
*/
#ifndef MAYAPREVIEW_SHADINGGROUPS_H
#define MAYAPREVIEW_SHADINGGROUPS_H

#include "mayapreview/evaluate/scenelinks.h"

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace MayaPreview
{

// Maya's instance numbers: a node's DAG paths counted parent by parent, each
// parent's own paths in turn.
class InstanceNumbers
{
public:
    explicit InstanceNumbers(const MayaScene &scene);

    int pathCount(int node);
    // The instance of `node` reached through its parentIndex-th parent at
    // that parent's instance parentInstance.
    int childInstance(int node, size_t parentIndex, int parentInstance);
    // The instance a DAG path names ("|a|shape"); 0 for a bare name.
    int instanceOfPath(int node, const std::string &path);

private:
    int pathCount(int node, int depth);

    const MayaScene &m_scene;
    std::unordered_map<int, int> m_counts;
    std::unordered_map<int, std::vector<int>> m_offsets;
};

struct FaceGroup {
    int group = -1; // shading group node
    std::vector<std::pair<uint32_t, uint32_t>> faces; // inclusive ranges
    bool allFaces = false; // no face list found
};

class ShadingGroups
{
public:
    ShadingGroups(const SceneGraph &graph, InstanceNumbers *instances);

    // The group the whole instance belongs to; -1 when none is set.
    int wholeObject(int node, int instance) const;
    // The per-face groups of the instance, in the order the file connects them.
    std::vector<FaceGroup> perFace(int node, int instance) const;

private:
    struct Membership {
        int group = -1;
        int instance = -1;    // -1: every instance
        int objectGroup = -1; // -1: the whole instance
    };

    std::vector<std::pair<uint32_t, uint32_t>> faceList(int node, int instance, int objectGroup, bool *found) const;

    const SceneGraph &m_graph;
    std::unordered_map<int, std::vector<Membership>> m_members;
    std::unordered_map<int, int> m_groupPartsOfGroupId;
};

// Face ranges of a component list such as "f[0:3] f[7]"; "f[*]" is every face.
std::vector<std::pair<uint32_t, uint32_t>> parseFaceComponents(const std::string &text);

} // namespace MayaPreview

#endif
