# Results whose "TResultGrid" stream has its first 512 bytes zeroed: its
# header reads as no result key, no result column and no percentile, and every
# cell as holding no result, with 1,674 bytes of results left after them. The
# report would have blank column names and no rows; the file is refused and no
# report is written.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Generate Report CFGR -InputFile pm.cfgr -ReportFile results.csv
