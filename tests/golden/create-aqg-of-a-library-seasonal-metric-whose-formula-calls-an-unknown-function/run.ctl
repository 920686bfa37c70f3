# A PM2.5 grid from a model table of three daily means, computed with the
# seasonal metrics of the library, one of which ("FirstDays") misspells Mean in
# its formula ("Meen(SeasonalMetricValues)"): the command ends naming the
# formula, the seasonal metric and the unknown name, then the names a seasonal
# metric's formula can use, rather than giving the season a missing value; no
# grid is written.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Create AQG -Filename pm.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename pm.csv -DSNName "Text Files"
