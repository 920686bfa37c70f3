# The results of two PM2.5 mortality functions in four tenth-degree cells as a
# shapefile: one square per cell (58 to 59, 20 to 21: 78.7 to 78.5 W,
# 35.7 to 35.9 N) with COL, ROW and per function in turn its point estimate
# (Result), population (POP) and air quality delta (DELTA), the figures of the
# CFGR report at two decimals.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Create AQG -Filename base.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename base.csv -DSNName "Text Files"
Create AQG -Filename control.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename control.csv -DSNName "Text Files"
Run CFG -CFGFilename pm.cfg -ResultsFilename pm.cfgr
Generate Shapefile CFG -InputFile pm.cfgr -ShapeFile deaths
