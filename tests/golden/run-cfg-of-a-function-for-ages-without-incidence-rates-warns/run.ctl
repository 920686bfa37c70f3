# A function of respiratory admissions for ages 0-99 whose incidence dataset
# has rates for ages 65-99 only: in cell (58, 20) it holds 20,942 people, of
# whom 17,696 are under 65 and count with an incidence of 0; one warning
# names the function, the ages without a rate and their people.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Create AQG -Filename base.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename base.csv -DSNName "Text Files"
Create AQG -Filename control.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename control.csv -DSNName "Text Files"
Run CFG -CFGFilename ha.cfg -ResultsFilename ha.cfgr
Generate Report CFGR -InputFile ha.cfgr -ReportFile results.csv -CustomFields "Start Age,End Age"
  -ResultFields "Point Estimate,Population,Baseline"
