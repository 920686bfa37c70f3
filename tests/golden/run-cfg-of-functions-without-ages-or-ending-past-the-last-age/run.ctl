# One mortality function four times (ages.ini): written out without ages,
# which gives it ages 0 to 100 as a new function has them, then ending at 100,
# at 99 and at the largest integer. Nobody is older than 99, the last age of
# the library's population age ranges: the four run over ages 0-99, with the
# same results in every county.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Create AQG -Filename base.aqg -GridType County -Pollutant PM2.5
  ModelDirect -ModelFilename base.csv -DSNName "Text Files"
Create AQG -Filename control.aqg -GridType County -Pollutant PM2.5
  ModelDirect -ModelFilename control.csv -DSNName "Text Files"
Run CFG -CFGFilename ages.cfg -ResultsFilename ages.cfgr
Generate Report CFGR -InputFile ages.cfgr -ReportFile ages.csv -CustomFields "Author,Start Age,End Age"
  -ResultFields "Point Estimate,Population,Baseline,Latin Hypercube Points"
