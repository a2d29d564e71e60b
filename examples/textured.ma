//Maya ASCII 2022 scene
//Name: textured.ma
//Codeset: UTF-8
// The textures are named through QMAYA_EXAMPLES, the examples folder
// (scripts/demo.sh sets it), as Maya expands environment variables in
// file texture paths.
requires maya "2022";
currentUnit -l centimeter -a degree -t film;
fileInfo "application" "maya";
createNode transform -n "shotCam";
	setAttr ".t" -type "double3" 4.5 3.5 7.5 ;
	setAttr ".r" -type "double3" -22 31 0 ;
createNode camera -n "shotCamShape" -p "shotCam";
	setAttr ".fl" 35;
createNode transform -n "floor";
createNode mesh -n "floorShape" -p "floor";
	setAttr ".uvst[0].uvsn" -type "string" "map1";
	setAttr ".cuvs" -type "string" "map1";
createNode transform -n "crate";
	setAttr ".t" -type "double3" 0 1 0 ;
	setAttr ".r" -type "double3" 0 20 0 ;
	setAttr ".s" -type "double3" 2 2 2 ;
createNode mesh -n "crateShape" -p "crate";
	setAttr ".uvst[0].uvsn" -type "string" "map1";
	setAttr ".cuvs" -type "string" "map1";
createNode transform -n "sun";
	setAttr ".r" -type "double3" -50 35 0 ;
createNode directionalLight -n "sunShape" -p "sun";
	setAttr ".in" 0.9;
createNode ambientLight -n "fillShape";
	setAttr ".in" 0.25;
createNode polyPlane -n "floorMaker";
	setAttr ".w" 12;
	setAttr ".h" 12;
	setAttr ".sw" 1;
	setAttr ".sh" 1;
createNode polyCube -n "crateMaker";
createNode lambert -n "floorMat";
createNode lambert -n "crateMat";
	setAttr ".dc" 0.9;
createNode file -n "floorPicture";
	setAttr ".ftn" -type "string" "$QMAYA_EXAMPLES/textures/checker.png";
createNode place2dTexture -n "floorPlacement";
	setAttr ".re" -type "float2" 3 3 ;
createNode file -n "cratePicture";
	setAttr ".ftn" -type "string" "${QMAYA_EXAMPLES}/textures/crate.png";
createNode place2dTexture -n "cratePlacement";
	setAttr ".re" -type "float2" 4 4 ;
	setAttr ".of" -type "float2" 0.5 0 ;
createNode shadingEngine -n "floorSG";
createNode shadingEngine -n "crateSG";
connectAttr "floorMaker.out" "floorShape.i";
connectAttr "crateMaker.out" "crateShape.i";
connectAttr "floorPlacement.o" "floorPicture.uv";
connectAttr "floorPlacement.re" "floorPicture.re";
connectAttr "cratePlacement.o" "cratePicture.uv";
connectAttr "cratePlacement.re" "cratePicture.re";
connectAttr "cratePlacement.of" "cratePicture.of";
connectAttr "floorPicture.oc" "floorMat.c";
connectAttr "cratePicture.oc" "crateMat.c";
connectAttr "floorMat.oc" "floorSG.ss";
connectAttr "crateMat.oc" "crateSG.ss";
connectAttr "floorShape.iog" "floorSG.dsm" -na;
connectAttr "crateShape.iog" "crateSG.dsm" -na;
select -ne :defaultResolution;
	setAttr ".w" 640;
	setAttr ".h" 360;
