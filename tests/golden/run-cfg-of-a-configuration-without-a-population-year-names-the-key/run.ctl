# pm.cfg was made by kestro_makeconfig from a description without
# PopulationYear, so its year is 0: without -PopulationYear the command ends
# with an error naming the key and the years the population dataset holds,
# not with a population year of 0.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Run CFG -CFGFilename pm.cfg -ResultsFilename pm.cfgr
