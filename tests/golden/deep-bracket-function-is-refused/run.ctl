# A configuration whose first function holds 12,000 brackets nested in one
# another: the compiler refuses it at once, naming the function; no results
# are written.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Run CFG -CFGFilename paren.cfg -ResultsFilename paren.cfgr
