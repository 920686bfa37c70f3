# A respiratory admissions function for ages 0-64, which the incidence dataset
# gives no rate for, beside a mortality function: its results are missing
# (-345) in every county, warned, rather than 0 where the mortality rates reach
# the county. Run alone, it is refused: every result would be missing.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Create AQG -Filename base.aqg -GridType County -Pollutant PM2.5
  ModelDirect -ModelFilename base.csv -DSNName "Text Files"
Create AQG -Filename control.aqg -GridType County -Pollutant PM2.5
  ModelDirect -ModelFilename control.csv -DSNName "Text Files"
Run CFG -CFGFilename both.cfg -ResultsFilename both.cfgr
Generate Report CFGR -InputFile both.cfgr -ReportFile both.csv -CustomFields "Author,Start Age,End Age"
  -ResultFields "Point Estimate,Population,Baseline"
Run CFG -CFGFilename ha.cfg -ResultsFilename ha.cfgr
