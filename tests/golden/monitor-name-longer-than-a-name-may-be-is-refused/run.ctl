# A monitor whose name is 256 characters long, one more than a name may be:
# every cell of the grid would keep it; the grid is not made and the error
# names the file, the line and the bound.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Create AQG -Filename monitors.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  MonitorDirect -MonitorDataType TextFile -MonitorFile monitors.csv -InterpolationMethod VNA
