# A monitor data type that is none of Library, DatabaseColumns, DatabaseRows
# and TextFile ends the command with the error that names the option, a line
# that names the word and the line of the types.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Create AQG -Filename monitors.aqg -GridType County -Pollutant PM2.5
  MonitorDirect -MonitorDataType Textfil -MonitorFile monitors.csv -MonitorYear 2020
  -InterpolationMethod VNA
