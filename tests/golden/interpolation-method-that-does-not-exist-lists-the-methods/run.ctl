# An interpolation method that is none of ClosestMonitor, VNA and VNA_Alt ends
# the command with the methods there are, as a wrong weighting method does.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Create AQG -Filename monitors.aqg -GridType County -Pollutant PM2.5
  MonitorDirect -MonitorDataType Library -MonitorDataSet "NC Monitors 2020" -MonitorYear 2020
  -InterpolationMethod Kriging
