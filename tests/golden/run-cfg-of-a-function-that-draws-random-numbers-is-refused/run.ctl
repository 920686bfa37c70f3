# A function whose formula draws a random number ("...*(0.5+Random(1000)/1000)"),
# which would give other results on another number of threads: the command
# ends before the first cell with an error naming Random, the formula and the
# function, then the names the function can use; no results are written.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Create AQG -Filename base.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename base.csv -DSNName "Text Files"
Create AQG -Filename control.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename control.csv -DSNName "Text Files"
Run CFG -CFGFilename random.cfg -ResultsFilename random.cfgr
