# A results file whose "MetaData" gives its cells the class code of plain grid
# cells (0) instead of result cells (4): the report ends at once with the file
# named and the code given, and writes nothing.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Generate Report CFGR -InputFile damaged.cfgr -ReportFile report.csv
