# A monitor rollback without a RollbackOptions, RollbackToStandardOptions or
# SecondRollback section rolls nothing back: the grid is made from the
# monitors as they are, and a warning says so.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Create AQG -Filename rollback.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  MonitorRollback -MonitorDataType TextFile -MonitorFile monitors.csv -MonitorYear 2020
  -InterpolationMethod ClosestMonitor -RollbackGridType "Whole State" -MaxDistance 5
