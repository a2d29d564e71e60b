/*
    The families of the operation table, each in a file of its own; the
    table in operation.cpp asks each to add its entries.
*/
#ifndef MAYAPREVIEW_OPERATIONFAMILIES_H
#define MAYAPREVIEW_OPERATIONFAMILIES_H

#include "mayapreview/geometry/operation.h"

#include <vector>

namespace MayaPreview
{

void addPrimitiveOperations(std::vector<Operation> &table);  // primitivemesh.cpp
void addBasicOperations(std::vector<Operation> &table);      // basicoperations.cpp
void addDeformerOperations(std::vector<Operation> &table);   // deformers.cpp
void addNurbsOperations(std::vector<Operation> &table);      // nurbsoperations.cpp
void addTopologyOperations(std::vector<Operation> &table);   // topologyoperations.cpp
void addComponentMoveOperations(std::vector<Operation> &table); // componentmoves.cpp
void addSplitOperations(std::vector<Operation> &table);      // splitoperations.cpp
void addSmoothOperations(std::vector<Operation> &table);     // smoothoperations.cpp
void addBooleanOperations(std::vector<Operation> &table);    // booleans.cpp
void addExtrudeOperations(std::vector<Operation> &table);    // extrudeoperations.cpp
void addUVOperations(std::vector<Operation> &table);         // uvoperations.cpp

} // namespace MayaPreview

#endif
