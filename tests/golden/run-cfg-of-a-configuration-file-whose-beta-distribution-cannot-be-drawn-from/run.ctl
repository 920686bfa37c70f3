# A configuration file made elsewhere (not by kestro_makeconfig, which refuses
# it) whose function draws Beta from a Normal distribution of standard
# deviation -1: Run CFG refuses it before it reads the population or a cell,
# naming the function, the distribution, the key, its value and what it must
# be; no results and no fault log are written.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Create AQG -Filename base.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename base.csv -DSNName "Text Files"
Create AQG -Filename control.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename control.csv -DSNName "Text Files"
Run CFG -CFGFilename normal.cfg -ResultsFilename normal.cfgr
