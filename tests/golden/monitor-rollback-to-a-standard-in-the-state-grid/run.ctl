# Two monitors of North Carolina (state 37, an eastern state, of the "States"
# grid) rolled back to a standard of 35 at their highest day by percentage
# above the eastern background of 3.5, exported, read back and interpolated
# to the closest monitor; the audit trail records the rollback.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Create AQG -Filename rollback.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  MonitorRollback -MonitorDataType TextFile -MonitorFile monitors.csv -MonitorYear 2020
  -InterpolationMethod ClosestMonitor -RollbackGridType States -MaxDistance 5
  RollbackToStandardOptions -Standard 35 -Metric D24HourMean -InterdayRollbackMethod Percentage -Ordinality 1
  -MonitorExportFilename rolledback.csv
Generate Report AuditTrail -InputFile rollback.aqg -ReportFile rollback_audit.txt
