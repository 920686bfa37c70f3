# An APV file made elsewhere (not by kestro_makeconfig, which refuses it)
# whose valuation draws A from a Weibull distribution, which does not read
# the point value A, and holds a point value that is not a number: the point
# estimate is valued at A whatever the distribution, so Run APV refuses it
# before it pools or values a cell, naming the valuation, the distribution,
# the key and its value, where the run ended with status 0 and every figure
# of the valuation -345; no APV results are written.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Create AQG -Filename base.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename base.csv -DSNName "Text Files"
Create AQG -Filename control.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename control.csv -DSNName "Text Files"
Run CFG -CFGFilename pm.cfg -ResultsFilename pm.cfgr
Run APV -APVFilename nan.apv -ResultsFilename nan.apvr -CFGRFilename pm.cfgr
