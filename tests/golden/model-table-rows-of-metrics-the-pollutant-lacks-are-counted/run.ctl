# Rows whose metric the pollutant does not have (D24HrMean and D8HrMax for
# PM2.5) are counted among the skipped rows, their metrics named, beside a row
# outside the grid; the grid is written from the one row taken.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Create AQG -Filename out.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename model.csv -DSNName "Text Files"
