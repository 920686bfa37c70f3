# A 25 % rollback above a background of 3 of the monitors inside the state
# (the single cell of the sample library's "Whole State" grid): Durham and
# Raleigh are lowered, Greenville (South Carolina) is not; a value below the
# background and a missing one stay. The section after it only exports the
# monitors, as no monitor exceeds its standard of 1000: of its two regions of
# state codes the western one holds no cell of this grid and says so.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Create AQG -Filename rollback.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  MonitorRollback -MonitorDataType TextFile -MonitorFile monitors.csv -MonitorYear 2020
  -InterpolationMethod ClosestMonitor -RollbackGridType "Whole State" -MaxDistance 5
  RollbackOptions -Percentage 25 -Background 3
  RollbackToStandardOptions -Standard 1000 -Metric D24HourMean -InterdayRollbackMethod Percentage
  -MonitorExportFilename rolledback.csv
