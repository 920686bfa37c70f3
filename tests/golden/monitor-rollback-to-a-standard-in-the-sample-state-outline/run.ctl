# The two North Carolina monitors of the regular-grid case, with the sample
# library's own "State" grid: a shapefile grid whose one cell (column 37, row
# 1) is the state's outline. Both lie inside it and are rolled back alike.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Create AQG -Filename rollback.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  MonitorRollback -MonitorDataType TextFile -MonitorFile monitors.csv -MonitorYear 2020
  -InterpolationMethod ClosestMonitor -RollbackGridType State -MaxDistance 5
  RollbackToStandardOptions -Standard 35 -Metric D24HourMean -InterdayRollbackMethod Percentage -Ordinality 1
  -MonitorExportFilename rolledback.csv
