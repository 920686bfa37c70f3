# The library's "Tenth Degree" starts elsewhere and is twice as dense as the
# one the results were computed on: the report reads the results on the
# file's grid definition and warns of what differs.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Generate Report CFGR -InputFile pm.cfgr -ReportFile results.csv -ResultFields "Point Estimate"
