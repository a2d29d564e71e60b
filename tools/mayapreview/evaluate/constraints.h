/*
    Constraints evaluated at the rendered frame: the translate, rotate and
    scale a point, orient, aim, parent or scale constraint drives on its
    object, worked out from its targets' world matrices, their weights and
    the offsets the constraint stores, as Maya's constraint nodes compute
    them.
*/
#ifndef MAYAPREVIEW_CONSTRAINTS_H
#define MAYAPREVIEW_CONSTRAINTS_H

#include "mayapreview/evaluate/drivenvalues.h"
#include "mayapreview/evaluate/scenelinks.h"
#include "mayapreview/math/previewmath.h"

#include <functional>
#include <memory>
#include <unordered_map>

namespace MayaPreview
{

class Constraints
{
public:
    // worldOf gives a node's world matrix, parentWorldOf that of its
    // parent; either may find a loop and answer the identity.
    using WorldOf = std::function<Mat4(int node)>;

    Constraints(const SceneGraph &graph, const DrivenValues &driven, double angleScale, WorldOf worldOf,
                WorldOf parentWorldOf);

    // The node with the channels constraints drive replaced by their
    // values; the driven node itself when no constraint drives it.
    const SceneNode &node(int index);

    static bool isConstraint(const std::string &type);

private:
    struct Target {
        int node = -1;
        unsigned index = 0;
        double weight = 1.0;
    };

    std::vector<Target> targetsOf(int constraint) const;
    bool evaluate(int constraint, int constrained, Vec3 *translate, Vec3 *rotate, Vec3 *scale, bool *hasT,
                  bool *hasR, bool *hasS);
    Vec3 weightedPivot(const std::vector<Target> &targets);
    Mat4 weightedRotation(const std::vector<Target> &targets, const Mat4 *offsets);

    const SceneGraph &m_graph;
    const DrivenValues &m_driven;
    double m_angleScale;
    WorldOf m_worldOf;
    WorldOf m_parentWorldOf;
    std::unordered_map<int, std::unique_ptr<SceneNode>> m_done;
    std::unordered_map<int, char> m_plain;
};

} // namespace MayaPreview

#endif
