# Model tables of annual means (D24HourMean, statistic Mean) for functions
# that read the mean of the quarterly means (seasonal metric QuarterlyMean):
# every result would be missing, so the command ends with an error naming
# what each function reads, and writes no results (nor an error log).
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Create AQG -Filename base.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename base.csv -DSNName "Text Files"
Create AQG -Filename control.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename control.csv -DSNName "Text Files"
Run CFG -CFGFilename pm.cfg -ResultsFilename pm.cfgr
