/*
    Construction history: the geometry a shape draws, worked out from the
    chain of nodes that feeds it, each step through the operation table.
    A step the table does not know passes its input on and is named in a
    warning, so that a thumbnail drawn at an early stage of its model says
    why.
*/
#ifndef MAYAPREVIEW_HISTORY_H
#define MAYAPREVIEW_HISTORY_H

#include "mayapreview/evaluate/drivenvalues.h"
#include "mayapreview/evaluate/scenelinks.h"
#include "mayapreview/geometry/operation.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace MayaPreview
{

class History
{
public:
    // matrixOf reads a matrix plug, set or connected; charge asks the
    // geometry budget for the bytes a step is about to build, refund
    // gives back those of a result no longer needed.
    using MatrixOf = std::function<bool(int node, const std::string &plug, Mat4 *out)>;
    using Charge = std::function<bool(const SceneNode &node, uint64_t bytes)>;
    using Refund = std::function<void(uint64_t bytes)>;
    // How many connections read each output, (node, output index): a
    // result is kept until all of them have.
    using UseCounts = std::map<std::pair<int, unsigned>, int>;

    static std::shared_ptr<const UseCounts> useCounts(const SceneGraph &graph);

    // The nodes whose outputs evaluating node may read, by the rules the
    // evaluation follows: a shape's input, an operation's inputs and
    // targets, the inputs a pass-through step tries.
    static std::vector<int> upstreamNodes(const SceneGraph &graph, const DrivenValues &driven, int node);

    History(const SceneGraph &graph, const DrivenValues &driven, double angleScale, MatrixOf matrixOf, Charge charge,
            Refund refund, std::shared_ptr<const UseCounts> uses = nullptr);

    // Threads a shape's own data is built on; the same result for any number.
    void setThreads(int threads) { m_threads = threads; }

    // What a shape node draws, its history evaluated; empty when nothing.
    ShapeValue shapeOutput(int shape);
    // One line for each step of the shape's history that was passed
    // through rather than evaluated, and for a chain cut short by the
    // budget; each line once per shape.
    std::vector<std::string> notesFor(int shape) const;
    // Whether what the shape draws is its own mesh data as it stores it,
    // built by polyMeshFromInline and held by no other shape.
    bool drawsOwnData(int shape) const;

private:
    struct Result {
        ShapeValue value;
        std::set<std::string> passed;  // node types passed through unevaluated
        std::set<std::string> atRest;  // deformers drawn at their bind pose
        std::map<std::string, std::string> failed; // type: why
        bool cut = false;              // a step over the budget
        bool ownData = false;          // a mesh's own data, built as it is stored
        uint64_t charged = 0;
        std::vector<std::string> notes; // said as they are
    };
    using ResultPtr = std::shared_ptr<const Result>;

    ResultPtr withSmoothPreview(int shape, ResultPtr result);

    ResultPtr output(int node, unsigned outputIndex, int depth);
    ResultPtr evaluate(int node, unsigned outputIndex, int depth);
    ResultPtr evaluateShape(int node, int depth);
    ResultPtr evaluateOperation(int node, const Operation &op, unsigned outputIndex, int depth);
    ResultPtr passThrough(int node, int depth);
    std::vector<const SceneLink *> inputLinks(int node, const std::string &pattern) const;
    std::vector<const SceneLink *> targetLinks(int node, const char *leaf) const;
    ResultPtr upstream(const SceneLink &link, int depth);
    void release(int node, unsigned outputIndex);

    const SceneGraph &m_graph;
    const DrivenValues &m_driven;
    double m_angleScale;
    MatrixOf m_matrixOf;
    Charge m_charge;
    Refund m_refund;
    std::map<std::pair<int, unsigned>, ResultPtr> m_cache;
    std::shared_ptr<const UseCounts> m_uses;
    std::map<std::pair<int, unsigned>, int> m_reads;
    std::set<int> m_evaluating;
    std::unordered_map<int, ResultPtr> m_shapes;
    std::unordered_map<const void *, ShapeValue> m_sharedData;
    int m_threads = 1; // by the MeshData or NurbsData shapes share
};

} // namespace MayaPreview

#endif
