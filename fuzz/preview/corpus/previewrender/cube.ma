//Maya ASCII 2020 scene
requires maya "2020";
currentUnit -l centimeter -a degree -t film;
createNode transform -n "pCube1";
	setAttr ".t" -type "double3" 1 2 -3 ;
	setAttr ".r" -type "double3" 30 45 0 ;
createNode mesh -n "pCubeShape1" -p "pCube1";
	setAttr ".vir" yes;
createNode polyCube -n "polyCube1";
	setAttr ".w" 2;
	setAttr ".sd" 3;
connectAttr "polyCube1.out" "pCubeShape1.i";
