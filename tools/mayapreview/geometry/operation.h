/*
    One table from node type to what the node makes: primitives, the
    modelling operations, NURBS creators and tessellation, deformers. The
    evaluator finds a node's inputs through the plugs an entry names and
    calls it; it knows no node type itself.
*/
#ifndef MAYAPREVIEW_OPERATION_H
#define MAYAPREVIEW_OPERATION_H

#include "mayapreview/geometry/components.h"
#include "mayapreview/geometry/nurbs.h"
#include "mayapreview/geometry/polymesh.h"
#include "mayapreview/math/previewmath.h"
#include "mayapreview/scene/mayascene.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace MayaPreview
{

// What flows along a geometry connection: a mesh, a curve or a surface.
struct ShapeValue {
    std::shared_ptr<const PolyMesh> mesh;
    std::shared_ptr<const NurbsCurve> curve;
    std::shared_ptr<const NurbsSurface> surface;
    bool empty() const { return !mesh && !curve && !surface; }
};

struct OperationInput {
    explicit OperationInput(const SceneNode &n)
        : node(n)
    {
    }
    const SceneNode &node;           // attribute values at the rendered frame
    double angleScale = 1.0;         // radians per angle unit of the file
    std::vector<ShapeValue> inputs;  // in the order of the entry's input plug's indices
    std::vector<unsigned> inputIndices; // the index of each input's plug ("ip[k].ig": k)
    std::vector<Mat4> inputMatrices; // one per input: the entry's matrix plug, identity where unset
    Mat4 meshMatrix;                 // .mp, the world matrix of the shape the step was made on
    bool hasMeshMatrix = false;
    unsigned outputIndex = 0;        // of an output array (polySeparate's .out[k], a deformer's .og[k])
    // Geometry connected into the entry's target plug, with the full
    // attribute it comes in by ("it[0].itg[2].iti[6000].igt").
    std::vector<std::pair<std::string, ShapeValue>> targets;
};

// An entry's work. False with a one-line reason when it cannot make its
// result; the evaluator then passes the first input on and says so.
using ApplyOperation = bool (*)(const OperationInput &in, ShapeValue *out, std::string *why);
// An upper bound of the bytes the result holds, worked out before it is
// built, so that the geometry budget refuses a step before it allocates.
using SizeOperation = uint64_t (*)(const OperationInput &in);

enum class OperationKind {
    Evaluated,   // the result is worked out
    AtRest,      // a deformer: drawn at its bind pose, which is its input
};

struct Operation {
    const char *type;
    // The plug geometry comes in through: "ip" one input; "ip[]" an
    // indexed array; "ip[].ig" a compound array's child; empty: none (a
    // primitive or a creator).
    const char *inputPlug;
    // Per-input matrices ("im[]"), or empty.
    const char *matrixPlug;
    ApplyOperation apply;
    SizeOperation size;
    OperationKind kind = OperationKind::Evaluated;
    // The last name of further geometry inputs anywhere below the node's
    // elements (a blendShape's ".igt" targets), or empty.
    const char *targetPlug = "";
};

// The entry for a node type; null for types that make no geometry.
const Operation *findOperation(const std::string &type);
// Every type the table holds, sorted.
std::vector<std::string> operationTypes();

// The mesh of the first input; null, with the reason, when there is none.
const PolyMesh *firstMesh(const OperationInput &in, std::string *why);
// The components a step names in .ics; every face, edge and vertex when the
// list is absent, as Maya treats an unset list.
ComponentSelection selectionOf(const OperationInput &in, const PolyMesh &mesh);

// The result passed through unchanged: the first input.
bool passFirstInput(const OperationInput &in, ShapeValue *out, std::string *why);
// The bytes of the first input again, for steps that change positions only.
uint64_t sizeOfFirstInput(const OperationInput &in);

} // namespace MayaPreview

#endif
