# A rollback to a standard that exports its monitors, whose grid goes to a
# device that takes no bytes (/dev/full): the command fails putting the grid
# in place, and the export, complete by then, is not put in place either.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Create AQG -Filename /dev/full -GridType "Tenth Degree" -Pollutant PM2.5
  MonitorRollback -MonitorDataType TextFile -MonitorFile monitors.csv -MonitorYear 2020
  -InterpolationMethod ClosestMonitor -RollbackGridType States -MaxDistance 5
  RollbackToStandardOptions -Standard 35 -Metric D24HourMean -InterdayRollbackMethod Percentage -Ordinality 1
  -MonitorExportFilename rolledback.csv
