# A misspelt section word after the options of MonitorRollback is neither a
# section nor a command: the run ends before the monitors are rolled back,
# listing the sections and the commands, and no grid (of unchanged monitors)
# is written.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Create AQG -Filename rollback.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  MonitorRollback -MonitorDataType TextFile -MonitorFile monitors.csv -MonitorYear 2020
  -InterpolationMethod ClosestMonitor -RollbackGridType "Whole State" -MaxDistance 5
  RollbakOptions -Percentage 25 -Background 3
