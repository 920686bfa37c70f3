# A monitor rollback without -MonitorYear ends before any work: no export and
# no grid are written.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Create AQG -Filename rollback.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  MonitorRollback -MonitorDataType TextFile -MonitorFile monitors.csv
  -InterpolationMethod ClosestMonitor -RollbackGridType State
  RollbackToStandardOptions -Standard 35 -Metric D24HourMean -InterdayRollbackMethod Percentage
  -MonitorExportFilename rolledback.csv
