# Results one of whose cells was moved from row 20 to row 13 while its
# centroid is still row 20's: the report would place that cell's results in
# row 13; the file is refused and no report is written.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Generate Report CFGR -InputFile ozone.cfgr -ReportFile results.csv
