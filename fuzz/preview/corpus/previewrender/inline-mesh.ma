//Maya ASCII 2020 scene
createNode transform -n "tri";
createNode mesh -n "triShape" -p "tri";
	setAttr -s 3 ".vt[0:2]"  0 0 0 1 0 0 0 1 0;
	setAttr -s 3 ".ed[0:2]"  0 1 0 1 2 0 2 0 0;
	setAttr -s 1 ".fc[0]" -type "polyFaces" 
		f 3 0 1 2 ;
	setAttr -s 1 ".pt[1]" -type "float3" 0 0.5 0 ;
createNode transform -n "inst" -p "tri";
parent -s -nc -r -add "|tri|triShape" "inst";
