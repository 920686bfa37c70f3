# "NC Variables" holding two setup variables of the name median_income (the
# sample's gridded one and a global one added by hand): Run CFG of a function
# that names no setup variable dataset runs, and Run APV, whose
# SetupVariableDataSet it is (its valuation reads median_income), ends with
# an error naming the dataset, the name and both rows before any cell is
# valued, and writes no results. pm.cfg and pm.apv were made by
# kestro_makeconfig on the sample library (which would refuse the APV now).
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Create AQG -Filename base.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename base.csv -DSNName "Text Files"
Create AQG -Filename control.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename control.csv -DSNName "Text Files"
Run CFG -CFGFilename pm.cfg -ResultsFilename pm.cfgr
Run APV -APVFilename pm.apv -ResultsFilename pm.apvr -CFGRFilename pm.cfgr
