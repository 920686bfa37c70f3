# An APV file made elsewhere (not by kestro_makeconfig, which refuses it)
# whose valuation draws A from a Normal distribution of standard deviation -1:
# Run APV refuses it before it pools or values a cell, naming the valuation,
# the distribution, the key, its value and what it must be; no APV results are
# written.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Create AQG -Filename base.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename base.csv -DSNName "Text Files"
Create AQG -Filename control.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename control.csv -DSNName "Text Files"
Run CFG -CFGFilename pm.cfg -ResultsFilename pm.cfgr
Run APV -APVFilename normal.apv -ResultsFilename normal.apvr -CFGRFilename pm.cfgr
