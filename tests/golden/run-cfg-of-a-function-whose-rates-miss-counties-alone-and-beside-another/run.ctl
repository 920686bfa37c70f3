# A mortality function whose rates miss two of four counties, and whose rate
# of ages 85-99 misses a third (library.sql), run alone and then beside a
# respiratory admissions function whose rate reaches all four: both times its
# results in the two counties are missing (-345), rather than 0 where the other
# function's rate reaches them, and in the third its ages 85-99 count with an
# incidence of 0; the warnings for it are the same.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Create AQG -Filename base.aqg -GridType County -Pollutant PM2.5
  ModelDirect -ModelFilename base.csv -DSNName "Text Files"
Create AQG -Filename control.aqg -GridType County -Pollutant PM2.5
  ModelDirect -ModelFilename control.csv -DSNName "Text Files"
Run CFG -CFGFilename mortality.cfg -ResultsFilename mortality.cfgr
Generate Report CFGR -InputFile mortality.cfgr -ReportFile mortality.csv -CustomFields "Author,Start Age,End Age"
  -ResultFields "Point Estimate,Population,Baseline"
Run CFG -CFGFilename both.cfg -ResultsFilename both.cfgr
Generate Report CFGR -InputFile both.cfgr -ReportFile both.csv -CustomFields "Author,Start Age,End Age"
  -ResultFields "Point Estimate,Population,Baseline"
