/*
    The scene as either reader fills it, from Maya ASCII or Maya binary:
    nodes, their attribute values and their connections, before anything is
    evaluated.
*/
#ifndef MAYAPREVIEW_MAYASCENE_H
#define MAYAPREVIEW_MAYASCENE_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace MayaPreview
{

// A UV set of inline mesh data: .uvst[k].uvsn, .uvst[k].uvsp, and the
// UV of every face corner from the polyFaces "mu" items.
struct MeshUVSet {
    std::string name;
    std::vector<float> uvs;         // two per UV
    std::vector<int32_t> cornerUVs; // one per entry of MeshData::faceEdges; -1 where none
};

// A colour set of inline mesh data: .clst[k].clsn, .clst[k].clsp with as
// many channels a colour as .clst[k].rprt says (1 alpha, 3 RGB, 4 RGBA,
// Maya's default), and the colour of every face corner from the polyFaces
// "mc" items. The mesh's .ccls names the current set, .dcol turns their
// display on.
struct MeshColorSet {
    std::string name;
    int channels = 4;
    std::vector<float> colors;         // channels per colour
    std::vector<int32_t> cornerColors; // one per entry of MeshData::faceEdges; -1 where none
};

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
    std::vector<MeshUVSet> uvSets;
    std::vector<MeshColorSet> colorSets;
    std::vector<float> edgeCreases;   // .cd, one per edge, or empty
    std::vector<float> vertexCreases; // .cvd, one per vertex, or empty
};

// nurbsCurve or nurbsSurface data (a shape's .cc) as the file writes it,
// checked for sizes that agree: a curve has knotsU only and countV 1.
struct NurbsData {
    bool surface = false;
    int degreeU = 1;
    int degreeV = 1;
    int formU = 0; // 0 open, 1 closed, 2 periodic
    int formV = 0;
    bool rational = false;
    std::vector<double> knotsU; // Maya's knots: CVs + degree - 1 of them
    std::vector<double> knotsV;
    uint32_t countU = 0;        // control vertices along u (a curve's all)
    uint32_t countV = 1;
    std::vector<double> cvs;    // x y z w per CV, u-major: [u * countV + v]
};

// The largest degree the readers accept; Maya draws up to 7.
const int MaxNurbsDegree = 7;

// Why data with these sizes cannot be a NURBS curve or surface, or null
// where it can; readers keep only data that passes.
const char *nurbsDataProblem(const NurbsData &d);

// nurbsCurve or nurbsSurface data from the numbers of its text form (flags
// such as "no" read as 0): a curve "degree spans form rational dimension
// knotCount knots... cvCount cvs...", a surface "degreeU degreeV formU
// formV rational knotCountU knots... knotCountV knots... cvCount cvs...",
// each CV x y [z] [w]. Null with *why set where they do not fit together.
std::unique_ptr<NurbsData> nurbsDataFromNumbers(const std::vector<double> &numbers, bool surface,
                                                const char **why);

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
    // Shared, so that the copies of a file referenced many times hold its
    // meshes and curves once.
    std::shared_ptr<MeshData> mesh;
    std::shared_ptr<NurbsData> nurbs; // .cc of a nurbsCurve or nurbsSurface
    bool shared = false; // created with -s: one per session, not brought in by references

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

// A relationship statement, as Maya keeps light links since 2012:
// relationship "link" ":lightLinker1" "box.message" "light1.message" (binary
// RELA). The nodes of its plugs, in the order written.
struct Relationship {
    std::string kind; // link, ignore, shadowLink, shadowIgnore
    std::string node;
    std::vector<std::string> members;
};

enum class AngleUnit { Degree, Radian, ArcMinute, ArcSecond };

// A file reference as a scene states it (file -r, or a binary FREF).
struct FileReference {
    std::string path;          // as written
    std::string nameSpace;     // -ns; empty when the file gives none
    std::string renamePrefix;  // -rpr, the older way to keep names apart
    std::string referenceNode; // -rfn, the node holding its edits
    std::string type;          // -typ: mayaAscii, mayaBinary or empty
    bool deferred = false;     // -dr: left unloaded
};

// Readers call this for every reference as they meet it, before the
// statements after it, which may name the referenced nodes.
using ReferenceHook = std::function<void(const FileReference &)>;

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
    std::vector<Relationship> relationships;
    AngleUnit angleUnit = AngleUnit::Degree;
    std::string linearUnit = "cm";
    double framesPerSecond = 24.0; // the time unit: animation tangents are kept per second
    std::vector<std::string> warnings;
    // The edits reference nodes store (.ed dataReferenceEdits), by node:
    // their items in order as written, each after a letter saying whether
    // it was quoted ('S') or bare ('W').
    std::vector<std::pair<int, std::vector<std::string>>> referenceEdits;

    // Finds a node by a short name or a DAG path ("a", "|a|b", "b|c"); -1 when
    // nothing matches. An ambiguous short name yields its first node.
    int findNode(const std::string &nameOrPath) const;
    int addNode(const std::string &type, const std::string &name, int parent);
    // Adds an instance parent unless the node has it already.
    void addParent(int node, int parent);
    // Leaves the node at the root, as "parent" without -add does before it
    // names the new parent; SceneNode::parents is changed only through here
    // and addParent, which keep the path index in step.
    void clearParents(int node);
    // The child of a name under a parent (-1: at the root); -1 when none.
    int childNamed(int parent, const std::string &name) const;

    // Radians per unit of the angles written in the file.
    double radiansPerAngleUnit() const;

private:
    bool pathMatches(int node, const std::vector<std::string> &parts) const;
    int findFromRoot(const std::vector<std::string> &parts) const;
    int findFromTop(const std::vector<std::string> &parts) const;
    void indexChild(int parent, int child);
    void unindexChild(int parent, int child);
    std::unordered_map<std::string, std::vector<int>> m_byName;
    // The child of each name under each parent (-1: the root), so that a
    // path is resolved from the top in one look per name, however many
    // nodes share its names. Maya keeps sibling names unique; where a file
    // repeats one, its path names the first.
    std::unordered_map<std::string, int> m_childByName;
};

} // namespace MayaPreview

#endif
