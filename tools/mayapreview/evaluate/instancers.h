/*
    Instancer nodes: the objects of their input hierarchy (.inh[k], each
    connected from a transform's .m) placed at the points of their input
    (.inp), here a particle shape's saved per-particle arrays.

    A particle shape keeps its initial state in the file: .pos0 (a
    vectorArray, the count first) and per-particle attributes as NAME0
    ("rotationPP0"), NAME itself where a cache or script set it. Its
    .idt[k].iam (a stringArray) pairs each instancer channel with the
    attribute feeding it: "position" "worldPosition" "objectIndex" "instPP"
    ... The instancer reads the values in its own space, so an instance
    lies at objectLocal x instanceMatrix x instancerWorld, the instance
    matrix scaling, shearing, rotating (the instancer's .ro order and .rau
    angle units) then moving to the position. A MASH network works its
    points out inside Maya and the file does not hold them.
*/
#ifndef MAYAPREVIEW_INSTANCERS_H
#define MAYAPREVIEW_INSTANCERS_H

#include "mayapreview/evaluate/scenelinks.h"
#include "mayapreview/math/previewmath.h"

#include <cstddef>
#include <string>
#include <vector>

namespace MayaPreview
{

class InstancerPoints
{
public:
    // instancer: that node as the rendered frame has it; particle and
    // particleWorld: the shape feeding it, found by inputShape(), and its
    // world matrix.
    InstancerPoints(const SceneGraph &graph, int instancerIndex, const SceneNode &instancer, int particle,
                    const Mat4 &particleWorld);

    // The particle shape feeding instancer's .inp; -1 when none, with
    // *why set when something else does.
    static int inputShape(const SceneGraph &graph, int instancer, std::string *why);
    // The transforms instanced, in .inh index order.
    static std::vector<int> objects(const SceneGraph &graph, int instancer);

    size_t count() const { return m_count; }
    bool visible(size_t i) const;
    // Which of objects() instance i draws, clamped to those there are.
    size_t objectIndex(size_t i, size_t objectCount) const;
    // The instance's matrix in the instancer's space.
    Mat4 matrix(size_t i) const;

private:
    const std::vector<double> *channel(const std::string &name, size_t width) const;
    static Vec3 vectorAt(const std::vector<double> *values, size_t i, const Vec3 &fallback);
    static double scalarAt(const std::vector<double> *values, size_t i, double fallback);

    const SceneNode &m_particle;
    std::string m_mapping;
    size_t m_count = 0;
    const std::vector<double> *m_position = nullptr;
    const std::vector<double> *m_rotation = nullptr;
    const std::vector<double> *m_scale = nullptr;
    const std::vector<double> *m_shear = nullptr;
    const std::vector<double> *m_objectIndex = nullptr;
    const std::vector<double> *m_visibility = nullptr;
    bool m_worldPosition = true;
    Mat4 m_particleWorld;
    double m_rotationScale = 1.0;
    int m_rotationOrder = 0;
};

} // namespace MayaPreview

#endif
