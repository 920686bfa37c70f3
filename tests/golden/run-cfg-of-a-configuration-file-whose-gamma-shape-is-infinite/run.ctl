# A configuration file made elsewhere (not by kestro_makeconfig, which refuses
# it) whose function draws Beta from a Gamma distribution of infinite shape,
# whose draws are no numbers: Run CFG refuses it before it reads the
# population or a cell, naming the function, the distribution, the key, its
# value and what it must be, where the run went on to results that were all
# missing and blamed the formula; no results and no fault log are written.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Create AQG -Filename base.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename base.csv -DSNName "Text Files"
Create AQG -Filename control.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename control.csv -DSNName "Text Files"
Run CFG -CFGFilename gamma.cfg -ResultsFilename gamma.cfgr
