# A function whose formula loops without end ("X := 0; WHILE 1 DO X := X + 1;
# RESULT := X;"): its evaluation stops when it has run its budget of loop
# steps, and the command ends with an error naming the formula and the
# function; no results are written.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Create AQG -Filename base.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename base.csv -DSNName "Text Files"
Create AQG -Filename control.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename control.csv -DSNName "Text Files"
Run CFG -CFGFilename loop.cfg -ResultsFilename loop.cfgr
