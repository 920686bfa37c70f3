# A function whose formula doubles a string forty times ("S := "a"; FOR I := 1
# TO 40 DO S := S + S; ..."): its evaluation stops when it has made its budget
# of bytes of strings and arrays, and the command ends with an error naming the
# formula and the function; no results are written.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Create AQG -Filename base.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename base.csv -DSNName "Text Files"
Create AQG -Filename control.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename control.csv -DSNName "Text Files"
Run CFG -CFGFilename doubling.cfg -ResultsFilename doubling.cfgr
