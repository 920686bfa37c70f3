# Results whose grid definition has 16,777,215 rows per latitude while their
# cells were laid out on 10: the cells' centroids fall in other rows of that
# definition, so the file is refused and no report is written.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Generate Report CFGR -InputFile pm.cfgr -ReportFile results.csv
