# The income growth dataset has no factors for 1999: of the eight groups it
# adjusts, only Mortality, the group of the results' two functions, is named
# in a warning line; the run ends normally.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Create AQG -Filename base.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename base.csv -DSNName "Text Files"
Create AQG -Filename control.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename control.csv -DSNName "Text Files"
Run CFG -CFGFilename pm.cfg -ResultsFilename pm.cfgr
Run APV -APVFilename pm.apv -ResultsFilename pm.apvr -CFGRFilename pm.cfgr -RandomSeed 5 -IGAFYear 1999
