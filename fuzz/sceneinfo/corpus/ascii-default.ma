//Maya ASCII 2020 scene
requires maya "2020";
select -ne :defaultResolution;
	setAttr ".w" 1920;
	setAttr ".h" 1080;
