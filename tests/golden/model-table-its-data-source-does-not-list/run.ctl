# The text source lists only .csv and .txt files.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Create AQG -Filename out.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename model.dat -DSNName "Text Files"
