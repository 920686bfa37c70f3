# Both grids lie on "Big County", a grid definition the library lacks that
# claims 10,000 columns and 9,999 rows of the shapefile NC_County, whose 100
# counties hold four cells of air quality. A grid on it takes memory for the
# centroids of the shapefile's counties, not for the positions it claims, and
# its count of positions is the counties', so under a limit of 1,000 MB of
# address space the run ends and its results are reported.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Run CFG -CFGFilename pm.cfg -ResultsFilename pm.cfgr -BaselineAQG baseline.aqg -ControlAQG control.aqg
Generate Report CFGR -InputFile pm.cfgr -ReportFile pm.csv
