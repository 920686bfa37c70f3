# The demo's PM2.5 results with the first 512 bytes of the file zeroed, the
# header of the compound file: the file is refused in one line that names it
# as damaged or not a compound file, and no report is written.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Generate Report CFGR -InputFile pm.cfgr -ReportFile results.csv
