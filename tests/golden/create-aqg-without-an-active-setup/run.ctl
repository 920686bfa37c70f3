COMMANDS
Create AQG -Filename out.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename good.csv -DSNName "Text Files"
