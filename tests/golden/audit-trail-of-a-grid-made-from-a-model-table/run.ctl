# A PM2.5 grid of the sample library's "Tenth Degree" grid from a CSV model
# table (one row outside the grid, one that cannot be read), then its audit trail.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Create AQG -Filename pm25.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename model.csv -DSNName "Text Files"
Generate Report AuditTrail -InputFile pm25.aqg -ReportFile pm25_audit.txt
