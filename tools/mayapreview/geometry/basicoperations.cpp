// Steps that move, join or re-shade what they are given without changing
// its topology: tweaks, transforms, polyUnite, soft and hard edges, normal
// directions, and the group and UV steps that leave positions alone.
#include "mayapreview/geometry/operationfamilies.h"

#include "mayapreview/geometry/components.h"
#include "mayapreview/geometry/meshedit.h"
#include "mayapreview/scene/nodevalues.h"

#include <algorithm>
#include <cmath>

namespace MayaPreview
{

namespace
{

// polyTweak: .tk offsets per vertex, in the mesh's object space.
bool applyPolyTweak(const OperationInput &in, ShapeValue *out, std::string *why)
{
    const PolyMesh *input = firstMesh(in, why);
    if (!input)
        return false;
    // Edits go to a copy, so the input mesh stays as it was for whatever else holds it.
    auto mesh = std::make_shared<PolyMesh>(*input);
    // Each value's key is the vertex its first triple belongs to, and later triples go to the
    // vertices that follow: a value keyed 4 with six numbers moves vertices 4 and 5. An incomplete
    // triple at the end is ignored.
    for (const auto &value : arrayValues(in.node, "tk")) {
        const std::vector<double> &n = value.second->numbers;
        for (size_t i = 0; i + 2 < n.size(); i += 3) {
            const uint64_t v = uint64_t(value.first) + i / 3;
            // The index only grows within a value, so once it passes the last vertex the rest of
            // that value can be dropped.
            if (v >= mesh->vertexCount())
                break;
            if (std::isfinite(n[i]) && std::isfinite(n[i + 1]) && std::isfinite(n[i + 2]))
                mesh->setPoint(v, mesh->point(v) + Vec3{n[i], n[i + 1], n[i + 2]});
        }
    }
    out->mesh = mesh;
    return true;
}

// transformGeometry: the whole mesh by .txf (its inverse with .itf).
bool applyTransformGeometry(const OperationInput &in, ShapeValue *out, std::string *why)
{
    const PolyMesh *input = firstMesh(in, why);
    if (!input)
        return false;
    Mat4 m = in.inputMatrices.empty() ? Mat4() : in.inputMatrices.front();
    if (scalar(in.node, "itf", 0.0) != 0.0)
        m = m.inverted();
    auto mesh = std::make_shared<PolyMesh>(*input);
    transformMesh(mesh.get(), m);
    out->mesh = mesh;
    return true;
}

// Adds up the bytes of each input mesh, counting an input without a mesh as zero. polyUnite uses
// this instead of sizeOfFirstInput because its result holds the elements of all its inputs.
uint64_t sizeOfAllInputs(const OperationInput &in)
{
    uint64_t total = 0;
    for (const ShapeValue &v : in.inputs)
        total += v.mesh ? v.mesh->bytes() : 0;
    return total;
}

// polyUnite: every input moved by its .im matrix, then vertices, edges and
// faces one input after the other; UV sets are joined by name, in the
// order the inputs first name them.
bool applyPolyUnite(const OperationInput &in, ShapeValue *out, std::string *why)
{
    auto mesh = std::make_shared<PolyMesh>();
    PolyMesh &m = *mesh;
    // The joined list of UV sets is settled before any part is appended, because every part must
    // add corners to every set, including sets that only a later input names.
    std::vector<std::string> setNames;
    for (const ShapeValue &v : in.inputs) {
        if (!v.mesh)
            continue;
        for (const UVSet &set : v.mesh->uvSets) {
            if (std::find(setNames.begin(), setNames.end(), set.name) == setNames.end())
                setNames.push_back(set.name);
        }
    }
    m.uvSets.resize(setNames.size());
    for (size_t s = 0; s < setNames.size(); ++s)
        m.uvSets[s].name = setNames[s];
    // Creases and corner normals are optional arrays, empty when a mesh has none. If one input has
    // them, the inputs without must be padded with defaults, or the entries of later parts would
    // line up with the wrong edges, vertices or corners.
    bool anyCreases = false, anyVertexCreases = false, anyNormals = false;
    for (const ShapeValue &v : in.inputs) {
        if (v.mesh) {
            anyCreases |= !v.mesh->edgeCreases.empty();
            anyVertexCreases |= !v.mesh->vertexCreases.empty();
            anyNormals |= !v.mesh->cornerNormals.empty();
        }
    }
    size_t used = 0;
    for (size_t i = 0; i < in.inputs.size(); ++i) {
        if (!in.inputs[i].mesh)
            continue;
        ++used;
        // A private copy, since the transform and the padding below change it.
        PolyMesh part = *in.inputs[i].mesh;
        // Matrices are matched by the input's own position, so an input skipped for lack of a mesh
        // does not shift the matrices of those after it.
        if (i < in.inputMatrices.size())
            transformMesh(&part, in.inputMatrices[i]);
        // The bases must be read before anything of this part is appended. After a first part with
        // 8 vertices, vertex 3 of the second becomes 11.
        const uint32_t vertexBase = uint32_t(m.vertexCount()), edgeBase = uint32_t(m.edgeCount());
        const uint32_t cornerBase = uint32_t(m.cornerCount());
        m.points.insert(m.points.end(), part.points.begin(), part.points.end());
        for (uint32_t e : part.edges)
            m.edges.push_back(e + vertexBase);
        m.edgeSoft.insert(m.edgeSoft.end(), part.edgeSoft.begin(), part.edgeSoft.end());
        if (anyCreases) {
            if (part.edgeCreases.empty())
                part.edgeCreases.assign(part.edgeCount(), 0.0f);
            m.edgeCreases.insert(m.edgeCreases.end(), part.edgeCreases.begin(), part.edgeCreases.end());
        }
        if (anyVertexCreases) {
            if (part.vertexCreases.empty())
                part.vertexCreases.assign(part.vertexCount(), 0.0f);
            m.vertexCreases.insert(m.vertexCreases.end(), part.vertexCreases.begin(), part.vertexCreases.end());
        }
        for (uint32_t v : part.faceVertices)
            m.faceVertices.push_back(v + vertexBase);
        for (uint32_t e : part.faceEdges)
            m.faceEdges.push_back(e + edgeBase);
        // Only the end of each face is stored, which is also the start of the next. With 24
        // corners already joined, a face ending at corner 4 of its part ends at 28.
        for (size_t f = 0; f < part.faceCount(); ++f)
            m.faceStarts.push_back(cornerBase + part.faceEnd(f));
        if (anyNormals) {
            if (part.cornerNormals.empty())
                part.cornerNormals.assign(part.cornerCount() * 3, UnlockedCornerNormal);
            m.cornerNormals.insert(m.cornerNormals.end(), part.cornerNormals.begin(), part.cornerNormals.end());
        }
        for (UVSet &set : m.uvSets) {
            const auto own = std::find_if(part.uvSets.begin(), part.uvSets.end(),
                                          [&](const UVSet &s) { return s.name == set.name; });
            // uvs holds u and v in turn, so half its size is the number of UVs already in the set;
            // it has to be taken before this part's are added.
            const int32_t base = int32_t(set.uvs.size() / 2);
            if (own == part.uvSets.end() || own->cornerUVs.empty()) {
                // A part without this set still adds one entry per corner, -1 for unmapped, to
                // keep cornerUVs parallel to the mesh's corners.
                set.cornerUVs.insert(set.cornerUVs.end(), part.cornerCount(), -1);
                continue;
            }
            set.uvs.insert(set.uvs.end(), own->uvs.begin(), own->uvs.end());
            // Unmapped corners stay at -1; adding the base would turn them into indices of another
            // part's UVs.
            for (int32_t uv : own->cornerUVs)
                set.cornerUVs.push_back(uv < 0 ? -1 : uv + base);
        }
    }
    if (used == 0) {
        *why = "no input meshes";
        return false;
    }
    out->mesh = mesh;
    return true;
}

// polySoftEdge: edges of .ics whose faces meet at no more than .a (30
// degrees unless set) are soft, the others hard.
bool applyPolySoftEdge(const OperationInput &in, ShapeValue *out, std::string *why)
{
    const PolyMesh *input = firstMesh(in, why);
    if (!input)
        return false;
    auto mesh = std::make_shared<PolyMesh>(*input);
    // The clamp keeps the angle where cosine steadily falls, so comparing cosines below is the
    // same as comparing angles.
    const double angle = std::clamp(scalar(in.node, "a", 30.0) * in.angleScale, 0.0, Pi);
    const double cosLimit = std::cos(angle);
    const ComponentSelection selected = selectionOf(in, *mesh);
    const EdgeFaces around = edgeFaces(*mesh);
    // Unit normals, worked out once per face, make the dot product of two of them the cosine of
    // the angle between the faces.
    std::vector<Vec3> normals(mesh->faceCount());
    for (size_t f = 0; f < mesh->faceCount(); ++f)
        normals[f] = normalized(mesh->faceNormal(f));
    for (uint32_t e : selected.edges) {
        // An edge with fewer than two faces has no pair to compare and ends up soft. Where three
        // or more faces share an edge, every pair must be within the limit.
        bool soft = true;
        for (uint32_t a = around.offsets[e]; a < around.offsets[e + 1] && soft; ++a) {
            // The small tolerance keeps faces meeting at exactly the limit soft despite rounding.
            // At 30 degrees the limit is about 0.866, so a cube's edge, with a dot product of 0,
            // turns hard.
            for (uint32_t b = a + 1; b < around.offsets[e + 1] && soft; ++b)
                soft = dot(normals[around.faces[a]], normals[around.faces[b]]) >= cosLimit - 1e-9;
        }
        mesh->edgeSoft[e] = soft ? 1 : 0;
    }
    out->mesh = mesh;
    return true;
}

// polyNormal: .nm 0 reverses the faces of .ics; 2 conforms them, turning
// each connected piece to the way most of its faces face already.
bool applyPolyNormal(const OperationInput &in, ShapeValue *out, std::string *why)
{
    const PolyMesh *input = firstMesh(in, why);
    if (!input)
        return false;
    auto mesh = std::make_shared<PolyMesh>(*input);
    const int mode = int(scalar(in.node, "nm", 0.0));
    const ComponentSelection selected = selectionOf(in, *mesh);
    if (mode == 2) {
        const EdgeFaces around = edgeFaces(*mesh);
        std::vector<char> inSet = maskOf(selected.faces, mesh->faceCount());
        // -1 is a face not reached yet, 0 one that agrees with the start face of its piece, 1 one
        // that would have to be reversed to agree.
        std::vector<int8_t> flip(mesh->faceCount(), -1);
        for (size_t start = 0; start < mesh->faceCount(); ++start) {
            if (!inSet[start] || flip[start] >= 0)
                continue;
            std::vector<uint32_t> piece{uint32_t(start)};
            flip[start] = 0;
            // piece is both the queue and the record of the connected faces. It grows during the
            // loop, so it is walked by index; iterators could be invalidated by push_back.
            for (size_t i = 0; i < piece.size(); ++i) {
                const uint32_t f = piece[i];
                for (uint32_t k = mesh->faceBegin(f); k < mesh->faceEnd(f); ++k) {
                    const uint32_t e = mesh->faceEdges[k];
                    // No face is reversed until its whole piece has been walked, so the stored
                    // direction is corrected here by the flip already decided for f.
                    const bool forward = walksForward(*mesh, k) != bool(flip[f]);
                    for (uint32_t a = around.offsets[e]; a < around.offsets[e + 1]; ++a) {
                        const uint32_t g = around.faces[a];
                        // Faces outside the selection are neither turned nor crossed, so selected
                        // faces joined only through them form separate pieces.
                        if (g == f || !inSet[g] || flip[g] >= 0)
                            continue;
                        // Neighbours agree when they walk the shared edge
                        // in opposite directions.
                        const bool otherForward = walksForward(*mesh, around.corners[a]);
                        // If f, after its flip, walks the edge forward and g does too, they
                        // disagree and g gets 1; if g walks it backward it gets 0.
                        flip[g] = otherForward == forward ? 1 : 0;
                        piece.push_back(g);
                    }
                }
            }
            size_t flipped = 0;
            for (uint32_t f : piece)
                flipped += size_t(flip[f]);
            // The flips are relative to an arbitrary start face, so the majority decides. With 3
            // of 5 faces marked, 6 > 5 inverts the choice and the other 2 are reversed instead. A
            // tie keeps the start face's direction.
            const bool invert = flipped * 2 > piece.size();
            for (uint32_t f : piece) {
                if (bool(flip[f]) != invert)
                    reverseFace(mesh.get(), f);
            }
        }
    } else if (mode == 0 || mode == 1 || mode == 3 || mode == 4) {
        // Modes 1, 3 and 4 are handled like 0, each selected face being reversed on its own; a
        // mode not listed here passes on an unchanged copy.
        for (uint32_t f : selected.faces)
            reverseFace(mesh.get(), f);
    }
    out->mesh = mesh;
    return true;
}

} // namespace

// Appends one entry per node type: the type name, the attribute its geometry comes in by, the
// attribute of its matrices (empty when it takes none), the function that applies it and the one
// that estimates its size. "[]" marks the attributes polyUnite reads as arrays.
void addBasicOperations(std::vector<Operation> &table)
{
    table.push_back({"polyTweak", "ip", "", applyPolyTweak, sizeOfFirstInput});
    table.push_back({"transformGeometry", "ig", "txf", applyTransformGeometry, sizeOfFirstInput});
    table.push_back({"polyUnite", "ip[]", "im[]", applyPolyUnite, sizeOfAllInputs});
    table.push_back({"polySoftEdge", "ip", "", applyPolySoftEdge, sizeOfFirstInput});
    table.push_back({"polyNormal", "ip", "", applyPolyNormal, sizeOfFirstInput});
    // Steps that group components or change only UVs, colours or what is
    // not drawn pass their mesh on.
    for (const char *type : {"groupParts", "polyLayoutUV", "polyUVRectangle", "polyMapSewMove", "polyCopyUV",
                             "polyColorPerVertex", "createColorSet", "deleteColorSet", "polyColorDel", "polyColorMod",
                             "polyUVSet", "polyOptUvs", "polyPinUV", "polyContourProj", "polyEditUV",
                             "polyStraightenUVBorder", "polyBlindData"}) {
        // Groups and colour sets take generic geometry (.ig), the poly
        // steps a mesh (.ip).
        const std::string name(type);
        // The comparison needs the std::string above, since == on two char pointers would compare
        // addresses and not text.
        const bool geometryInput = name == "groupParts" || name == "createColorSet" || name == "deleteColorSet";
        table.push_back({type, geometryInput ? "ig" : "ip", "", passFirstInput, sizeOfFirstInput});
    }
}

} // namespace MayaPreview
