# The example ozone configuration (examples/configurations/ozone_mortality.ini)
# run on PM2.5 grids: no cell holds the ozone metric its function asks for,
# so the command ends before any cell is evaluated with an error naming the
# function, what it asks for and what the grid holds; no results are written.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Create AQG -Filename base.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename base.csv -DSNName "Text Files"
Create AQG -Filename control.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename control.csv -DSNName "Text Files"
Run CFG -CFGFilename ozone.cfg -ResultsFilename ozone.cfgr -BaselineAQG base.aqg -ControlAQG control.aqg
