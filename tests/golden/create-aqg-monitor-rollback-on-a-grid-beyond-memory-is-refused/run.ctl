# Two monitors rolled back by 25 % in the state, then interpolated by VNA onto
# "Whole Nation", 10,000 x 9,999 cells: far more than a limit of 1,000 MB of
# address space leaves. The run ends before it makes any cell, naming the
# pollutant, the grid definition, its size, the cells and the memory they would
# need; no grid is written.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Create AQG -Filename nation.aqg -GridType "Whole Nation" -Pollutant PM2.5
  MonitorRollback -MonitorDataType TextFile -MonitorFile monitors.csv -MonitorYear 2020
  -InterpolationMethod VNA -RollbackGridType "Whole State"
  RollbackOptions -Percentage 25 -Background 3
