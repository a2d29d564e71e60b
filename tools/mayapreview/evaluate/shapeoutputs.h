/*
    The geometry every drawn shape gives, its history evaluated and a
    surface tessellated, worked out on several threads with what one
    thread gets: the same meshes, the same notes, the geometry budget
    refusing the same steps.

    Shapes whose histories share a node, or the data of a referenced file,
    form one group, whose shapes are evaluated in order on one thread. Each
    group records what it asks of the budget, shape by shape, drawing on a
    pool that all groups share so that no more is built at once than the
    budget holds. The records are then played against the budget itself in
    the order the shapes are drawn: a shape whose asks all fit keeps its
    result. At the first that would not, or where the pool ran dry, its
    group is evaluated again on the calling thread from its first shape,
    the shapes already played getting the answers they got, and from that
    shape on against the budget itself, as one thread does.
*/
#ifndef MAYAPREVIEW_SHAPEOUTPUTS_H
#define MAYAPREVIEW_SHAPEOUTPUTS_H

#include "mayapreview/evaluate/history.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace MayaPreview
{

// The bytes of geometry held, the part of them history built, and the
// rasteriser's scratch kept free beside them.
struct GeometryAccount {
    uint64_t limit = 0;
    uint64_t held = 0;
    uint64_t history = 0;
    uint64_t scratch = 0;

    bool admits(uint64_t bytes) const { return bytes <= limit && held + bytes + scratch <= limit; }
    void take(uint64_t bytes, bool byHistory)
    {
        held += bytes;
        if (byHistory)
            history += bytes;
    }
    // What history gives back of what it built.
    void giveBack(uint64_t bytes)
    {
        bytes = std::min({bytes, held, history});
        held -= bytes;
        history -= bytes;
    }
};

class ShapeOutputs
{
public:
    // What the caller needs of a mesh it builds again from the shape's own
    // data: its faces and triangleBytes with the colour set it draws.
    struct OwnMesh {
        size_t faces = 0;
        uint64_t triangleBytes = 0;
    };
    struct Outcome {
        ShapeValue value;               // a surface's mesh its tessellation
        std::vector<std::string> notes; // the history's, as History::notesFor
        std::string warning;            // a surface that could not be tessellated
        // The shape draws its own data alone, as polyMeshFromInline builds
        // it: value holds no mesh, own tells of it.
        bool ownData = false;
        OwnMesh own;
    };
    // Called where the budget refuses a node, for the evaluator's warning.
    using Refused = std::function<void(const SceneNode &node)>;

    ShapeOutputs(const SceneGraph &graph, const DrivenValues &driven, double angleScale, History::MatrixOf matrixOf,
                 GeometryAccount *account, Refused refused, int threads);
    ~ShapeOutputs();

    // The shapes in the order they are drawn, each once: groups them and,
    // on more than one thread, evaluates the groups side by side.
    void prepare(const std::vector<int> &shapes);
    // Before prepare: the shapes, with the colour set each draws (-1:
    // none), whose meshes are let go as soon as they are built when they
    // draw their own data alone, so that no more than one a thread is held.
    void letOwnMeshesGo(std::unordered_map<int, int> colorSets) { m_letGo = std::move(colorSets); }
    // The outcome of the index-th shape, asked for in order: its asks are
    // played against the account here.
    Outcome take(size_t index);

private:
    enum class Ask : uint8_t { History, Tessellation, Refund };
    struct Entry {
        uint64_t bytes;
        Ask ask;
        bool granted;
    };
    enum class Mode { Trying, Repeating, Live };
    struct Group {
        std::vector<size_t> members; // indices of the shapes, in order
        std::unique_ptr<History> history;
        Mode mode = Mode::Trying;
        size_t tried = 0; // members with results from the side-by-side run
        bool dry = false; // the pool refused an ask
        std::vector<Entry> *record = nullptr;
        size_t repeated = 0;
        bool alone = false; // one shape reading nothing but its own data
    };
    struct Shape {
        int node = -1;
        size_t group = 0;
        size_t position = 0; // among its group's members
        Outcome outcome;
        std::vector<Entry> record;
    };

    void groupShapes();
    void settleMatrices();
    void tryGroup(Group &g);
    void evaluate(Group &g, Shape &s);
    void startHistory(Group &g);
    void goLive(Group &g, size_t position);
    void finish(Group &g);
    bool ask(Group &g, const SceneNode &node, uint64_t bytes, Ask what);
    void refund(Group &g, uint64_t bytes);
    bool play(const std::vector<Entry> &record);
    bool poolTake(uint64_t bytes);
    void poolGive(uint64_t bytes);

    const SceneGraph &m_graph;
    const DrivenValues &m_driven;
    double m_angleScale;
    History::MatrixOf m_matrixOf;
    std::mutex m_matrixLock;
    GeometryAccount *m_account;
    Refused m_refused;
    int m_threads;
    std::shared_ptr<const History::UseCounts> m_uses;
    std::vector<Shape> m_shapes;
    std::vector<Group> m_groups;
    std::vector<int> m_reached; // every node the shapes' histories may read, in the order found
    std::atomic<uint64_t> m_pool{0};
    std::unordered_map<int, int> m_letGo;
};

} // namespace MayaPreview

#endif
