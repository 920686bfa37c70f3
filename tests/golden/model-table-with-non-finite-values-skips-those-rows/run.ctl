COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Create AQG -Filename out.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename model.csv -DSNName "Text Files"
