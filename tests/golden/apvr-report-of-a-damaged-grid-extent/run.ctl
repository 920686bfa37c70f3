# An APVR file whose pooled QALY grid, without cells, gives an extent of
# 1,989,738,496 columns and 32,406 rows: the report ends at once with the file
# and stream named and writes nothing.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Generate Report APVR -InputFile damaged.apvr -ReportFile report.csv -ResultType PooledQALYValuation
