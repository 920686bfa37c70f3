# A control that lacks every other day in cell (58, 20) and a complete one in
# (59, 20), against complete baselines: the function on daily values
# (daily.cfg) sums the 183 days both sides hold in (58, 20), about half of
# what the 365 days give in (59, 20), and one warning counts the cell.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Create AQG -Filename base.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename base.csv -DSNName "Text Files"
Create AQG -Filename control.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename control.csv -DSNName "Text Files"
Run CFG -CFGFilename daily.cfg -ResultsFilename daily.cfgr
Generate Report CFGR -InputFile daily.cfgr -ReportFile results.csv -CustomFields Author
  -ResultFields "Point Estimate,Population,Delta"
