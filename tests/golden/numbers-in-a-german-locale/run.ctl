# Numbers are read and written with '.' whatever the user's locale: the
# model table's values, the numbers of the audit trail and a decimal option.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Create AQG -Filename pm25.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename model.csv -DSNName "Text Files"
Generate Report AuditTrail -InputFile pm25.aqg -ReportFile pm25_audit.txt
Run CFG -Threshold 0.5 -LatinHypercubePoints 10 -CFGFilename a
