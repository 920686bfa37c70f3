# Builds air quality grids on the sample library's "Tenth Degree" grid from
# each kind of model input in data/ and from monitors, runs health impact and
# APV configurations on them and writes reports, shapefiles and the audit
# trail of each kind of file it makes (AQG, CFG, CFGR, APV, APVR). Everything
# goes to output/.
VARIABLES
%DATA% data
%OUT% output
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"

# Daily PM2.5 of a baseline and a control year: CSV model tables read through
# the text source (the folder is the catalog, the file the table).
Create AQG -Filename %OUT%/pm25_baseline.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename %DATA%/pm25_baseline.csv -DSNName "Text Files"
Create AQG -Filename %OUT%/pm25_control.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename %DATA%/pm25_control.csv -DSNName "Text Files"

# Daily PM2.5 from a table of a SQLite database, read through the data
# source name that odbc.ini defines.
Create AQG -Filename %OUT%/pm25_sqlite.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename %DATA%/pm25_model.db -DSNName "Kestro Demo SQLite" -TableName model

# Hourly ozone from a binary model file.
Create AQG -Filename %OUT%/ozone_baseline.aqg -GridType "Tenth Degree" -Pollutant Ozone
  ModelDirect -ModelFilename %DATA%/ozone_baseline.model

# Daily PM2.5 and hourly ozone of North Carolina monitors from monitor text
# files, interpolated by Voronoi neighbourhood averaging (PM2.5) and from the
# closest monitor (ozone).
Create AQG -Filename %OUT%/pm25_monitors.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  MonitorDirect -MonitorDataType TextFile -MonitorFile %DATA%/monitors_pm25.csv -InterpolationMethod VNA
Create AQG -Filename %OUT%/ozone_monitors.aqg -GridType "Tenth Degree" -Pollutant Ozone
  MonitorDirect -MonitorDataType TextFile -MonitorFile %DATA%/monitors_ozone.csv -InterpolationMethod ClosestMonitor

# PM2.5 from the library's monitors of 2020, within 100 km of a monitor.
Create AQG -Filename %OUT%/pm25_library.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  MonitorDirect -MonitorDataType Library -MonitorDataSet "NC Monitors 2020" -MonitorYear 2020
  -InterpolationMethod VNA -MaxDistance 100

# The audit trail of a grid: how it was made (the command, its inputs and
# settings), as a tree of text. The other kinds of file the demo makes follow
# below, each with its trail.
Generate Report AuditTrail -InputFile %OUT%/pm25_baseline.aqg -ReportFile %OUT%/pm25_baseline_audit.txt

# The baseline PM2.5 grid as a shapefile: one polygon per cell with its
# column, row and the mean of each metric and seasonal metric.
Generate Shapefile AQG -InputFile %OUT%/pm25_baseline.aqg -ShapeFile %OUT%/pm25_baseline

# The PM2.5 monitors scaled by the ratio of the control to the baseline model
# table at each monitor's own cell (temporal scaling), then interpolated.
Create AQG -Filename %OUT%/pm25_monitors_relative.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  MonitorModelRelative -MonitorDataType TextFile -MonitorFile %DATA%/monitors_pm25.csv -InterpolationMethod VNA
  -ScalingMethod Temporal -BaseYearFileName %DATA%/pm25_baseline.csv -BaseYearDSNName "Text Files"
  -FutureYearFileName %DATA%/pm25_control.csv -FutureYearDSNName "Text Files"

# The PM2.5 monitors rolled back by 25 % above a background of 3 wherever
# they lie in the state (the single cell of the "Whole State" grid), then
# interpolated by Voronoi neighbourhood averaging.
Create AQG -Filename %OUT%/pm25_monitors_rollback.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  MonitorRollback -MonitorDataType TextFile -MonitorFile %DATA%/monitors_pm25.csv -MonitorYear 2020
  -InterpolationMethod VNA -RollbackGridType "Whole State"
  RollbackOptions -Percentage 25 -Background 3

# The health impact of the PM2.5 change: the example configuration (made by
# scripts/demo from configurations/pm25_mortality.ini) over the two PM2.5
# grids, its CSV report and its shapefile; then the ozone configuration.
Run CFG -CFGFilename %OUT%/pm25_mortality.cfg -ResultsFilename %OUT%/pm25_mortality.cfgr
Generate Report CFGR -InputFile %OUT%/pm25_mortality.cfgr -ReportFile %OUT%/pm25_mortality.csv
Generate Shapefile CFG -InputFile %OUT%/pm25_mortality.cfgr -ShapeFile %OUT%/pm25_mortality
# The audit trails of the configuration (its functions and settings) and of
# its results (the configuration, the air quality grids and the run).
Generate Report AuditTrail -InputFile %OUT%/pm25_mortality.cfg -ReportFile %OUT%/pm25_mortality_cfg_audit.txt
Generate Report AuditTrail -InputFile %OUT%/pm25_mortality.cfgr -ReportFile %OUT%/pm25_mortality_cfgr_audit.txt
Run CFG -CFGFilename %OUT%/ozone_mortality.cfg -ResultsFilename %OUT%/ozone_mortality.cfgr
  -ControlAQG %OUT%/ozone_monitors.aqg
Generate Report CFGR -InputFile %OUT%/ozone_mortality.cfgr -ReportFile %OUT%/ozone_mortality.csv

# Aggregation, pooling and valuation of the PM2.5 results: the two mortality
# functions pooled with subjective weights 1 and 3, valued with the library's
# value of a statistical life and aggregated to the state (the APV file is
# made by scripts/demo from configurations/pm25_mortality_apv.ini).
# Its pooled incidence and pooled valuation as CSV reports, and the pooled
# valuation as a shapefile of the state.
Run APV -APVFilename %OUT%/pm25_mortality_apv.apv -ResultsFilename %OUT%/pm25_mortality.apvr
  -CFGRFilename %OUT%/pm25_mortality.cfgr
Generate Report APVR -InputFile %OUT%/pm25_mortality.apvr -ReportFile %OUT%/pm25_pooled_incidence.csv
  -ResultType PooledIncidence
Generate Report APVR -InputFile %OUT%/pm25_mortality.apvr -ReportFile %OUT%/pm25_pooled_valuation.csv
  -ResultType PooledValuation
Generate Shapefile APV -InputFile %OUT%/pm25_mortality.apvr -ShapeFile %OUT%/pm25_pooled_valuation
  -ResultType PooledValuation
# The audit trails of the APV configuration (its windows, pooling and
# valuations) and of its results.
Generate Report AuditTrail -InputFile %OUT%/pm25_mortality_apv.apv -ReportFile %OUT%/pm25_mortality_apv_audit.txt
Generate Report AuditTrail -InputFile %OUT%/pm25_mortality.apvr -ReportFile %OUT%/pm25_mortality_apvr_audit.txt
