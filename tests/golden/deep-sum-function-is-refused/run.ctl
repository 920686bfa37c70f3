# A configuration whose first function is a flat sum of 20,000 terms: the
# compiler refuses a formula nested that deep, naming the function, before any
# recursion could exhaust the stack; no results are written.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Run CFG -CFGFilename sum.cfg -ResultsFilename sum.cfgr
