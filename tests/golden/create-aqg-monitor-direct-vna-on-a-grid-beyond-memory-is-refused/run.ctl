# Two monitors interpolated by VNA onto "Whole Nation", 10,000 x 9,999 cells:
# every one of its 99,990,000 cells would take a cell of a year of daily
# values, far more than a limit of 1,000 MB of address space leaves. The run
# ends before it makes any, naming the pollutant, the grid definition, its size,
# the cells and the memory they would need; no grid is written.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Create AQG -Filename nation.aqg -GridType "Whole Nation" -Pollutant PM2.5
  MonitorDirect -MonitorDataType TextFile -MonitorFile monitors.csv -InterpolationMethod VNA
