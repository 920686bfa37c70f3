# "NC Variables" with two more setup variables: "Median Income", whose name
# holds a blank, and "POP", a health impact formula's own name. Run CFG warns
# of both as it loads the dataset (the functions' VariableDataSet), Run APV
# (whose SetupVariableDataSet it is, and whose valuations may name POP) of
# the first; both runs go on.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Create AQG -Filename base.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename base.csv -DSNName "Text Files"
Create AQG -Filename control.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename control.csv -DSNName "Text Files"
Run CFG -CFGFilename pm.cfg -ResultsFilename pm.cfgr
Run APV -APVFilename pm.apv -ResultsFilename pm.apvr -CFGRFilename pm.cfgr -RandomSeed 5
