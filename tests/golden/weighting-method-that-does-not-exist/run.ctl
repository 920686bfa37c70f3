# A weighting method that is neither InverseDistance nor InverseDistanceSquared
# ends the command with the two choices, instead of being taken as the first.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Create AQG -Filename monitors.aqg -GridType County -Pollutant PM2.5
  MonitorDirect -MonitorDataType Library -MonitorDataSet "NC Monitors 2020" -MonitorYear 2020
  -InterpolationMethod VNA -WeightingMethod Nope
