# An APV file that values with a valuation function of the library whose A
# of 1e39 (library.sql) lies beyond single precision, drawn from a Weibull
# distribution that does not read A: the point estimate is valued at A
# whatever the distribution, so Run APV refuses the file (as kestro_makeconfig
# now refuses its description) before it pools or values a cell, naming the
# valuation, the distribution, the key and its value, where the run ended with
# status 0 and every figure of the valuation -345; no APV results are written.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Create AQG -Filename base.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename base.csv -DSNName "Text Files"
Create AQG -Filename control.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename control.csv -DSNName "Text Files"
Run CFG -CFGFilename pm.cfg -ResultsFilename pm.cfgr
Run APV -APVFilename vsl.apv -ResultsFilename vsl.apvr -CFGRFilename pm.cfgr
