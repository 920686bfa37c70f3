# -PopulationYear 2030: the sample's population dataset holds 2010 and 2020
# only, and no growth projection applies to it, so the command ends with an
# error naming the dataset, the year and the years it holds instead of
# writing results of no rows.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Create AQG -Filename base.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename base.csv -DSNName "Text Files"
Create AQG -Filename control.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename control.csv -DSNName "Text Files"
Run CFG -CFGFilename pm.cfg -ResultsFilename pm.cfgr -PopulationYear 2030
