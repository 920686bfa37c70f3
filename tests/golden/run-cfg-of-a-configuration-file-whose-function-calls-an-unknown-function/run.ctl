# A configuration file made elsewhere (not by kestro_makeconfig, which refuses
# it) whose function misspells EXP ("(1-(1/EXPP(Beta*DELTAQ)))*Incidence*POP"):
# Run CFG refuses it before the first cell, naming the formula, the function and
# the unknown name, then the names the function can use; no results are written.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Run CFG -CFGFilename expp.cfg -ResultsFilename expp.cfgr
