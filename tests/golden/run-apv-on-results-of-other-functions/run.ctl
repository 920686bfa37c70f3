# Results of one function where the APV pools two: the command ends before the
# run, naming the first function that differs, and writes no APV results.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Create AQG -Filename base.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename base.csv -DSNName "Text Files"
Create AQG -Filename control.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename control.csv -DSNName "Text Files"
Run CFG -CFGFilename other.cfg -ResultsFilename other.cfgr
Run APV -APVFilename pm.apv -ResultsFilename out.apvr -CFGRFilename other.cfgr
