/*
    Maya's long attribute names and the short ones the scene model keys
    attributes by, for every attribute the renderer looks at.

    A short name is only unique within its node type: "o" is a camera's
    orthographic and a mesh's outMesh, "r" a transform's rotate and a
    primitive's radius. So the names are looked up by node type.
*/
#ifndef MAYAPREVIEW_ATTRIBUTENAMES_H
#define MAYAPREVIEW_ATTRIBUTENAMES_H

#include "mayapreview/scene/mayascene.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace MayaPreview
{

// The short name of an attribute of a node of the given type, or of any
// type for a node the file never created (an empty type); names the
// renderer does not use, and short names, pass unchanged.
std::string shortAttributeName(const std::string &nodeType, const std::string &name);

// Normalises a dotted attribute path ("instObjGroups[0].objectGroups[1]")
// to short names with the indices kept ("iog[0].og[1]").
std::string normalizeAttributePath(const std::string &nodeType, const std::string &path);

// The key a value set below an element is kept under: the path in short
// names with its indices ("vl[0].vt[3]"). A range in the last index keys
// the values of all its elements by the first ("vl[0].vt[0:7]" gives
// "vl[0].vt[0]"), as a plain multi attribute's range does. False for
// wildcards, ranges elsewhere and malformed indices; *leaf receives the
// last name in short form ("vt").
bool elementValueKey(const std::string &nodeType, const std::string &path, std::string *key, std::string *leaf);

// How many numbers one value of an attribute keeps (short names). Plain
// values are short; what is kept whole is bounded by the input, a few
// bytes a number: animation keys, and the per-component arrays of
// modelling steps (polyTweak's .tk, polyTweakUV's .uvtk, tweaks .pt, a
// tweak deformer's .vl[k].vt and .pl[k].cp, a blendShape target's
// points .ipt and its painted weights .bw and .tw).
size_t maxValueNumbers(const std::string &shortName);

// A node's name as a plug or a command writes it, without the leading ":"
// of the root namespace.
std::string nodeNameOf(std::string_view name);

// Splits "node.attribute.path" into the node's name and the attribute path
// in short names for the type of the node of that name in the scene (any
// type when there is none yet). False when the plug names no node.
bool splitPlug(const MayaScene &scene, std::string_view plug, std::string *node, std::string *attribute);

// Plugs of a relationship statement kept: links name two, an object and a
// light.
constexpr uint32_t MaxRelationshipPlugs = 64;

// A relationship from its words: kind, node, then its plugs. False when it
// names no node or a plug names none.
bool relationshipOf(const MayaScene &scene, const std::vector<std::string_view> &words, Relationship *out);

} // namespace MayaPreview

#endif
