# The pooled mortality of two PM2.5 functions valued with a function that draws
# a random number ("A*(0.5+Random(1000)/1000)"), which would give other values
# on another number of threads: Run APV ends before it values a cell with an
# error naming Random, the function and the valuation, then the names the
# function can use; no results are written.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Create AQG -Filename base.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename base.csv -DSNName "Text Files"
Create AQG -Filename control.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename control.csv -DSNName "Text Files"
Run CFG -CFGFilename pm.cfg -ResultsFilename pm.cfgr
Run APV -APVFilename random.apv -ResultsFilename random.apvr -CFGRFilename pm.cfgr
