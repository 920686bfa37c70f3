# Closest monitor within 30 km on the "Tenth Degree" grid: the cells farther
# from every monitor are not in the air quality grids at all, so the run
# evaluates the 598 cells that both grids hold and says, once, how many
# populated cells and people it left out.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Create AQG -Filename base.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  MonitorDirect -MonitorDataType Library -MonitorDataSet "NC Monitors 2020" -MonitorYear 2020
  -InterpolationMethod ClosestMonitor -MaxDistance 30
Create AQG -Filename control.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  MonitorRollback -MonitorDataType Library -MonitorDataSet "NC Monitors 2020" -MonitorYear 2020
  -InterpolationMethod ClosestMonitor -RollbackGridType "Whole State" -MaxDistance 30
  RollbackOptions -Percentage 25 -Background 3
Run CFG -CFGFilename pm.cfg -ResultsFilename pm.cfgr
