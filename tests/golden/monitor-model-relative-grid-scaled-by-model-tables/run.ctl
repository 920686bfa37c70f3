# Two monitors scaled by the ratio of future-year to base-year model values
# at their own cells (temporal scaling: Durham by 5/10, Raleigh by 30/20),
# interpolated to the three cells both model tables hold; the audit trail
# names the model tables and the scaling.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Create AQG -Filename relative.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  MonitorModelRelative -MonitorDataType TextFile -MonitorFile monitors.csv -InterpolationMethod VNA
  -ScalingMethod Temporal -BaseYearFileName base.csv -BaseYearDSNName "Text Files"
  -FutureYearFileName future.csv -FutureYearDSNName "Text Files"
Generate Report AuditTrail -InputFile relative.aqg -ReportFile relative_audit.txt
