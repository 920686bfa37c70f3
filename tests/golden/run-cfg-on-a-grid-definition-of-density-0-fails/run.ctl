# The library's "Tenth Degree" has 0 columns per longitude, a row no grid can
# be laid on: the run ends with that error, said once, and writes no results.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Run CFG -CFGFilename pm.cfg -ResultsFilename pm.cfgr
