# The sample library's 30 PM2.5 monitors of 2020 ("NC Monitors 2020")
# interpolated onto the 100 counties from the closest monitor within 30 km of
# the county's centroid: the 43 counties that have one take its mean of the
# year (D24HourMean) and of its four quarters (QuarterlyMean), the other 57
# have no cell. The audit trail shows the settings; the shapefile's table
# shows the cells (its shapes are the counties' own, not compared).
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Create AQG -Filename monitors.aqg -GridType County -Pollutant PM2.5
  MonitorDirect -MonitorDataType Library -MonitorDataSet "NC Monitors 2020" -MonitorYear 2020
  -InterpolationMethod ClosestMonitor -MaxDistance 30
Generate Report AuditTrail -InputFile monitors.aqg -ReportFile monitors_audit.txt
Generate Shapefile AQG -InputFile monitors.aqg -ShapeFile monitors
