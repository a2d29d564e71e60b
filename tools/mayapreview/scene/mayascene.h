/*
    The scene as either reader fills it, from Maya ASCII or Maya binary:
    nodes, their attribute values and their connections, before anything is
    evaluated.
*/
#ifndef MAYAPREVIEW_MAYASCENE_H
#define MAYAPREVIEW_MAYASCENE_H

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace MayaPreview
{

// Inline polygon data of a mesh node, kept in the packed form the file uses
// so that a large mesh costs one pass over its numbers.
struct MeshData {
    std::vector<float> points;     // .vt, three per vertex
    std::vector<float> tweaks;     // .pt, three per vertex
    std::vector<int32_t> edges;    // .ed, two vertex indices per edge
    std::vector<uint8_t> edgeSoft; // .ed's third value, one per edge: 1 soft, 0 hard
    std::vector<uint32_t> faceStarts; // offsets into faceEdges, one past the last face too
    std::vector<int32_t> faceEdges;   // polyFaces "f" lists, negative = reversed edge
    std::vector<float> normals;       // .n, three per face corner; UnlockedNormal where not locked
};

// What Maya writes for a face corner whose normal is not locked.
const float UnlockedNormal = 1e20f;

struct AttributeValue {
    std::vector<double> numbers;
    std::string text;
    bool isText = false;
};

// How readers key what the evaluator looks up, whatever the file format:
// - attributes by Maya's short names, element indices kept: "t", "tx",
//   "ktv[0]" (an array set from index 0 on holds all its values in order),
//   "iog[0].og[1].gcl" for attributes below elements;
// - component lists ("f[0:3]" "f[7]") as text, the items joined by spaces;
// - dynamic attributes (addAttr) with their default value until one is set;
// - matrices as their 16 numbers, row by row.
struct SceneNode {
    std::string type;
    std::string name;           // short name, without any DAG path
    std::vector<int> parents;   // several parents mean instances
    std::unordered_map<std::string, AttributeValue> attributes; // keyed by short attribute name
    std::unique_ptr<MeshData> mesh;

    const AttributeValue *attribute(const std::string &key) const
    {
        const auto it = attributes.find(key);
        return it == attributes.end() ? nullptr : &it->second;
    }
};

struct Connection {
    std::string sourceNode;
    std::string sourceAttribute; // short names, indices kept
    std::string destinationNode;
    std::string destinationAttribute;
};

enum class AngleUnit { Degree, Radian, ArcMinute, ArcSecond };

// The names of a DAG path ("|a|b", "a|b", "b"), top first; *absolute tells
// whether it starts at the root.
std::vector<std::string> splitDagPath(const std::string &path, bool *absolute);

class MayaScene
{
public:
    MayaScene() = default;
    MayaScene(const MayaScene &) = delete;
    MayaScene &operator=(const MayaScene &) = delete;
    MayaScene(MayaScene &&) = default;
    MayaScene &operator=(MayaScene &&) = default;

    std::vector<SceneNode> nodes;
    std::vector<Connection> connections;
    AngleUnit angleUnit = AngleUnit::Degree;
    std::string linearUnit = "cm";
    double framesPerSecond = 24.0; // the time unit: animation tangents are kept per second
    std::vector<std::string> warnings;

    // Finds a node by a short name or a DAG path ("a", "|a|b", "b|c"); -1 when
    // nothing matches. An ambiguous short name yields its first node.
    int findNode(const std::string &nameOrPath) const;
    int addNode(const std::string &type, const std::string &name, int parent);
    // Adds an instance parent unless the node has it already. Parents are
    // removed by clearing SceneNode::parents.
    void addParent(int node, int parent);

    // Radians per unit of the angles written in the file.
    double radiansPerAngleUnit() const;

private:
    bool pathMatches(int node, const std::vector<std::string> &parts, bool absolute) const;
    int findFromTop(const std::vector<std::string> &parts, bool absolute) const;
    const std::vector<int> *childrenNamed(int parent, const std::string &name) const;
    void indexChild(int parent, int child);
    std::unordered_map<std::string, std::vector<int>> m_byName;
    // Children by parent and short name, for resolving paths from the top.
    // Entries stay when a parent is removed and are checked when used.
    std::unordered_map<std::string, std::vector<int>> m_childrenByName;
    std::unordered_set<uint64_t> m_indexedChildren;
};

} // namespace MayaPreview

#endif
