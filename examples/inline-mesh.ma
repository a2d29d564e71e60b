//Maya ASCII 2022 scene
//Name: inline-mesh.ma
//Codeset: UTF-8
requires maya "2022";
currentUnit -l centimeter -a degree -t film;
fileInfo "application" "maya";
createNode transform -s -n "persp";
	setAttr ".v" no;
	setAttr ".t" -type "double3" 5 4 6 ;
	setAttr ".r" -type "double3" -30 40 0 ;
createNode camera -s -n "perspShape" -p "persp";
	setAttr -k off ".v" no;
	setAttr ".fl" 35;
createNode transform -n "pyramid";
	setAttr ".r" -type "double3" 0 15 0 ;
createNode mesh -n "pyramidShape" -p "pyramid";
	setAttr -k off ".v";
	setAttr ".vir" yes;
	setAttr ".vif" yes;
	setAttr ".uvst[0].uvsn" -type "string" "map1";
	setAttr -s 5 ".uvst[0].uvsp[0:4]" -type "float2" 0 0 1 0 1 1 0 1 0.5 0.5;
	setAttr ".cuvs" -type "string" "map1";
	setAttr -s 5 ".vt[0:4]"  -1 0 1 1 0 1 1 0 -1 -1 0 -1
		 0 1.6 0;
	setAttr -s 8 ".ed[0:7]"  0 1 0 1 2 0 2 3 0 3 0 0 0 4 0 1 4 0
		 2 4 0 3 4 0;
	setAttr -s 5 -ch 16 ".fc[0:4]" -type "polyFaces" 
		f 4 -4 -3 -2 -1
		mu 0 4 0 3 2 1
		f 3 0 5 -5
		mu 0 3 0 1 4
		f 3 1 6 -6
		mu 0 3 1 2 4
		f 3 2 7 -7
		mu 0 3 2 3 4
		f 3 3 4 -8
		mu 0 3 3 0 4;
	setAttr -s 1 ".pt[4]" -type "float3" 0 0.2 0 ;
createNode lambert -n "sandstone";
	setAttr ".c" -type "float3" 0.8 0.62 0.35 ;
createNode shadingEngine -n "sandstoneSG";
	setAttr ".ihi" 0;
	setAttr ".ro" yes;
connectAttr "sandstone.oc" "sandstoneSG.ss";
connectAttr "pyramidShape.iog" "sandstoneSG.dsm" -na;
// End of inline-mesh.ma
