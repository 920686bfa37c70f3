# Two monitors onto "Whole Nation", 10,000 x 9,999 tenth-degree cells, each
# cell taking the closest monitor within 1 km. Only monitor A lies that near
# a cell's centre; the grid's columns go round the earth nearly three times and
# its rows past the north pole and on again (a centre past a pole is the place
# beyond it), so A's values come to 18 cells: its own and those that stand for
# its place again. Only the positions within 1 km of a monitor are walked,
# so under a limit of 400 MB of address space the grid is made and saved; the
# shapefile's table shows the cells.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Create AQG -Filename nation.aqg -GridType "Whole Nation" -Pollutant PM2.5
  MonitorDirect -MonitorDataType TextFile -MonitorFile monitors.csv -InterpolationMethod ClosestMonitor
  -MaxDistance 1
Generate Shapefile AQG -InputFile nation.aqg -ShapeFile nation
