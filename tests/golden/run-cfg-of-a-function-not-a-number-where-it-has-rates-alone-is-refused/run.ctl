# A run whose one function is not a number in the cells where it has rates
# and lacks its rates in the others would hold missing results alone: the
# error names both reasons with their cells, and the run writes neither the
# results nor the error log of its numeric faults.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Create AQG -Filename base.aqg -GridType County -Pollutant PM2.5
  ModelDirect -ModelFilename base.csv -DSNName "Text Files"
Create AQG -Filename control.aqg -GridType County -Pollutant PM2.5
  ModelDirect -ModelFilename control.csv -DSNName "Text Files"
Run CFG -CFGFilename pm.cfg -ResultsFilename pm.cfgr
