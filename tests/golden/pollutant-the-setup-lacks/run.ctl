COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Create AQG -Filename out.aqg -GridType "Tenth Degree" -Pollutant CO
  ModelDirect -ModelFilename good.csv -DSNName "Text Files"
