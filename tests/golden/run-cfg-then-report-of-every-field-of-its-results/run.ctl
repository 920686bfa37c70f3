# Run CFG of two PM2.5 mortality functions (Krewski, Lepeule) on four
# tenth-degree cells, whose quarterly means the control lowers by 1.47 to
# 1.59, and the report of its results with every field: per cell and function
# the baseline deaths (Incidence * POP of the function's ages), the point
# estimate (1 - exp(-Beta * Delta)) * Baseline, the mean, spread and
# percentiles of the Latin hypercube points drawn from Beta's normal
# distribution.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Create AQG -Filename base.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename base.csv -DSNName "Text Files"
Create AQG -Filename control.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename control.csv -DSNName "Text Files"
Run CFG -CFGFilename pm.cfg -ResultsFilename pm.cfgr
Generate Report CFGR -InputFile pm.cfgr -ReportFile results.csv
