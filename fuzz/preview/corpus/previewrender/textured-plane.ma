//Maya ASCII 2024 scene
createNode transform -n "cam";
	setAttr ".t" -type "double3" 0 0 10 ;
createNode camera -n "camShape" -p "cam";
	setAttr ".o" yes;
	setAttr ".ow" 8;
createNode transform -n "plane";
createNode mesh -n "planeShape" -p "plane";
	setAttr -s 4 ".uvst[0].uvsp[0:3]" -type "float2" 0 0 1 0 1 1 0 1;
	setAttr -s 4 ".vt[0:3]" -4 -4 0 4 -4 0 4 4 0 -4 4 0;
	setAttr -s 4 ".ed[0:3]" 0 1 0 1 2 0 2 3 0 3 0 0;
	setAttr -s 1 ".fc[0]" -type "polyFaces" f 4 0 1 2 3 mu 0 4 0 1 2 3;
createNode lambert -n "mat";
createNode file -n "tex";
	setAttr ".ftn" -type "string" "missing.png";
createNode shadingEngine -n "sg";
connectAttr "mat.oc" "sg.ss";
connectAttr "planeShape.iog" "sg.dsm" -na;
connectAttr "tex.oc" "mat.c";
