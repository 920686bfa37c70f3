# Library monitors of a year the dataset does not hold: the command ends
# naming the years it does hold, instead of saying there are no monitors.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Create AQG -Filename monitors.aqg -GridType County -Pollutant PM2.5
  MonitorDirect -MonitorDataType Library -MonitorDataSet "NC Monitors 2020" -MonitorYear 2019
  -InterpolationMethod ClosestMonitor
