/*
 * Gathers the operations that each family registers into one table keyed by type name, and looks
 * them up there. The table is built on the first lookup or listing and stays unchanged afterwards.
 * The remaining functions are helpers that read an operation's first input and its component
 * selection.
 */
#include "mayapreview/geometry/operation.h"

#include "mayapreview/geometry/operationfamilies.h"
#include "mayapreview/scene/nodevalues.h"

#include <algorithm>
#include <unordered_map>

namespace MayaPreview
{

namespace
{

std::unordered_map<std::string, Operation> makeTable()
{
    std::vector<Operation> entries;
    addPrimitiveOperations(entries);
    addBasicOperations(entries);
    addDeformerOperations(entries);
    addNurbsOperations(entries);
    addTopologyOperations(entries);
    addComponentMoveOperations(entries);
    addSplitOperations(entries);
    addSmoothOperations(entries);
    addBooleanOperations(entries);
    addExtrudeOperations(entries);
    addUVOperations(entries);
    std::unordered_map<std::string, Operation> table;
    // emplace keeps the entry already present, so if two families register the same type, the one
    // added earlier above wins.
    for (const Operation &entry : entries)
        table.emplace(entry.type, entry);
    return table;
}

const std::unordered_map<std::string, Operation> &table()
{
    // Built once, on first use; entries are never erased, so pointers from findOperation stay
    // valid until program exit.
    static const std::unordered_map<std::string, Operation> entries = makeTable();
    return entries;
}

} // namespace

const Operation *findOperation(const std::string &type)
{
    const auto it = table().find(type);
    return it == table().end() ? nullptr : &it->second;
}

std::vector<std::string> operationTypes()
{
    std::vector<std::string> types;
    for (const auto &entry : table())
        types.push_back(entry.first);
    // The hash map's iteration order is unspecified; sorting makes the list repeatable.
    std::sort(types.begin(), types.end());
    return types;
}

// The returned pointer is borrowed from the input, which must outlive its use.
const PolyMesh *firstMesh(const OperationInput &in, std::string *why)
{
    if (in.inputs.empty() || !in.inputs.front().mesh) {
        *why = "no input mesh";
        return nullptr;
    }
    return in.inputs.front().mesh.get();
}

ComponentSelection selectionOf(const OperationInput &in, const PolyMesh &mesh)
{
    const std::string &text = componentText(in.node, "ics");
    // Empty component text selects every vertex, edge and face.
    return selectComponents(text.empty() ? "vtx[*] e[*] f[*]" : text, mesh);
}

// Unlike firstMesh, this accepts any non-empty shape; on failure *out is left untouched.
bool passFirstInput(const OperationInput &in, ShapeValue *out, std::string *why)
{
    if (in.inputs.empty() || in.inputs.front().empty()) {
        *why = "no input geometry";
        return false;
    }
    *out = in.inputs.front();
    return true;
}

uint64_t sizeOfFirstInput(const OperationInput &in)
{
    if (in.inputs.empty() || !in.inputs.front().mesh)
        return 0;
    return in.inputs.front().mesh->bytes();
}

} // namespace MayaPreview
