# A baseline of 365 days against a control of 300 days, in two cells: the
# function reads the daily values (the library's first function without its
# seasonal metric and statistic, daily.cfg) and is evaluated over the 300
# days both hold; one warning names both counts, once per run, not per cell.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Create AQG -Filename base.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename base.csv -DSNName "Text Files"
Create AQG -Filename control.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename control.csv -DSNName "Text Files"
Run CFG -CFGFilename daily.cfg -ResultsFilename daily.cfgr
Generate Report CFGR -InputFile daily.cfgr -ReportFile results.csv -CustomFields Author
  -ResultFields "Point Estimate,Population,Delta,Mean"
