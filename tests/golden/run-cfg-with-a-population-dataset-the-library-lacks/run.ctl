# -PopulationDataSet naming a dataset the setup lacks ends the command before
# anything is read, naming the population datasets the setup holds.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Run CFG -CFGFilename pm.cfg -ResultsFilename pm.cfgr -PopulationDataSet "NC Population"
