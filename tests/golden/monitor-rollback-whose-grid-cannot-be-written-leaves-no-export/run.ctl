# A rollback to a standard that exports its monitors, whose grid goes to a
# folder that does not exist: the command fails writing the grid, and the
# export, complete by then, is not put in place either.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Create AQG -Filename nowhere/rollback.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  MonitorRollback -MonitorDataType TextFile -MonitorFile monitors.csv -MonitorYear 2020
  -InterpolationMethod ClosestMonitor -RollbackGridType States -MaxDistance 5
  RollbackToStandardOptions -Standard 35 -Metric D24HourMean -InterdayRollbackMethod Percentage -Ordinality 1
  -MonitorExportFilename rolledback.csv
