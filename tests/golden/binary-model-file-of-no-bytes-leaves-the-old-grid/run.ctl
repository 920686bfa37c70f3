COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Create AQG -Filename out.aqg -GridType "Tenth Degree" -Pollutant Ozone
  ModelDirect -ModelFilename empty.model
