# Results whose "TGrid" stream is all zeros, so that it counts no cell while
# the cells' records follow: the report would list no cell; the file is
# refused and no report is written.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Generate Report CFGR -InputFile pm.cfgr -ReportFile results.csv
