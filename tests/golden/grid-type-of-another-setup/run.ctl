COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Create AQG -Filename out.aqg -GridType Elsewhere -Pollutant PM2.5
  ModelDirect -ModelFilename good.csv -DSNName "Text Files"
