# A rollback to a standard of a metric PM2.5 does not have (an ozone metric)
# ends the command before the monitors are rolled back, naming the metrics of
# PM2.5; no export and no grid are written.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Create AQG -Filename rollback.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  MonitorRollback -MonitorDataType TextFile -MonitorFile monitors.csv -MonitorYear 2020
  -InterpolationMethod ClosestMonitor -RollbackGridType State
  RollbackToStandardOptions -Standard 35 -Metric D8HourMax -InterdayRollbackMethod Percentage
  -MonitorExportFilename rolledback.csv
