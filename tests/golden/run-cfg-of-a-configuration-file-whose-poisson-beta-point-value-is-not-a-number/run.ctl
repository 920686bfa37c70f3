# A configuration file made elsewhere (not by kestro_makeconfig, which refuses
# it) whose function draws Beta from a Poisson distribution, which does not
# read the point value Beta, and holds a point value that is not a number:
# the point estimate is worked out at Beta whatever the distribution, so Run
# CFG refuses it before it reads the population or a cell, naming the
# function, the distribution, the key and its value, where the run went on to
# results that were all missing and ended naming no key; no results and no
# fault log are written.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Create AQG -Filename base.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename base.csv -DSNName "Text Files"
Create AQG -Filename control.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename control.csv -DSNName "Text Files"
Run CFG -CFGFilename poisson.cfg -ResultsFilename poisson.cfgr
