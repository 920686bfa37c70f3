# An APV file made elsewhere (not by kestro_makeconfig, which refuses it)
# whose valuation draws A from a Gamma distribution of infinite shape, whose
# draws are no numbers: Run APV refuses it before it pools or values a cell,
# naming the valuation, the distribution, the key, its value and what it must
# be, where the run ended with status 0 and a mean and percentiles of -345
# beside a point estimate; no APV results are written.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Create AQG -Filename base.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename base.csv -DSNName "Text Files"
Create AQG -Filename control.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename control.csv -DSNName "Text Files"
Run CFG -CFGFilename pm.cfg -ResultsFilename pm.cfgr
Run APV -APVFilename gamma.apv -ResultsFilename gamma.apvr -CFGRFilename pm.cfgr
