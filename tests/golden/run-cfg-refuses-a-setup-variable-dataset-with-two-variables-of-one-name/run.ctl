# "NC Variables" holding two setup variables of the name median_income (the
# sample's gridded one and a global one added by hand): a formula could not
# tell which one it reads, so Run CFG of functions whose VariableDataSet it
# is ends with an error naming the dataset, the name and both rows, before
# any cell, and writes no results.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Create AQG -Filename base.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename base.csv -DSNName "Text Files"
Create AQG -Filename control.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename control.csv -DSNName "Text Files"
Run CFG -CFGFilename pm.cfg -ResultsFilename pm.cfgr
