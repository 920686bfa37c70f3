# A word after Generate Report that names no report ends the run with the
# word and the line of the reports there are.
COMMANDS
Generate Report CFGX -InputFile pm.cfgr -ReportFile pm.csv
