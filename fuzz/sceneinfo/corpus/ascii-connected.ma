//Maya ASCII 2020 scene
createNode resolution -n "hd";
	setAttr ".width" 1280;
	setAttr ".height" 720;
createNode transform -n "t";
	setAttr ".t" -type "double3" 1 2 3;
	setAttr ".s" -type "string" "a;b\"c";
select -noExpand :defaultResolution;
	setAttr ".w" 320;
connectAttr "hd.msg" ":defaultRenderGlobals.res";
