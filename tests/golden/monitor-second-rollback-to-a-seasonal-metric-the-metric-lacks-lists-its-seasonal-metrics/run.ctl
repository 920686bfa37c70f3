# A second rollback that tests a seasonal metric D24HourMean does not have
# ends the command before the monitors are rolled back, naming its seasonal
# metrics, where the rollback tested the metric's daily values in its place;
# no export and no grid are written.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Create AQG -Filename rollback.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  MonitorRollback -MonitorDataType TextFile -MonitorFile monitors.csv -MonitorYear 2020
  -InterpolationMethod ClosestMonitor -RollbackGridType State
  RollbackToStandardOptions -Standard 35 -Metric D24HourMean -InterdayRollbackMethod Percentage
  -MonitorExportFilename rolledback.csv
  SecondRollback -Standard 12 -Metric D24HourMean -SeasonalMetric AnnualMean -Statistic Mean
  -InterdayRollbackMethod Percentage -SecondRollbackFilename second.csv
