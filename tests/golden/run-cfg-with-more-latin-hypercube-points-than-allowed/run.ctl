# A configuration asking for 1,000,000,000 Latin hypercube points is refused
# before anything is made.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Run CFG -CFGFilename pm.cfg -ResultsFilename pm.cfgr
