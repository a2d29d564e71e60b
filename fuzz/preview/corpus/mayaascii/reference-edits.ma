//Maya ASCII 2020 scene
requires maya "2020";
file -r -ns "spare" -rfn "spareRN" -op "v=0;" -typ "mayaAscii" "chair.ma";
createNode reference -n "spareRN";
	setAttr ".ed" -type "dataReferenceEdits" 
		"spareRN"
		"spareRN" 1
		2 "|spare:seat" "translate" " -type \"double3\" 20 0 0"
;
