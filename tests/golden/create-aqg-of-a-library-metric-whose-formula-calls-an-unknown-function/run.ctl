# An ozone grid from a model table of one day's hourly values, computed with the
# metrics of the library, one of which ("DPeak") misspells Max in its formula
# ("Maxx(DailyObservations)"): the command ends naming the formula, the metric
# and the unknown name, then the names a metric's formula can use; no grid is
# written.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Create AQG -Filename ozone.aqg -GridType "Tenth Degree" -Pollutant Ozone
  ModelDirect -ModelFilename ozone.csv -DSNName "Text Files"
