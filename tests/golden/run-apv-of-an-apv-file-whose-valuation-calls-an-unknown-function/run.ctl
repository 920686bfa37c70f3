# An APV file made elsewhere (not by kestro_makeconfig, which refuses it) whose
# valuation misspells ABS ("A*ABSS(1)"): Run APV refuses it before it values a
# cell, naming the function, the valuation and the unknown name, then the names
# the function can use; no APV results are written.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Create AQG -Filename base.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename base.csv -DSNName "Text Files"
Create AQG -Filename control.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename control.csv -DSNName "Text Files"
Run CFG -CFGFilename pm.cfg -ResultsFilename pm.cfgr
Run APV -APVFilename abss.apv -ResultsFilename abss.apvr -CFGRFilename pm.cfgr
