# An APVR file whose pooled QALY grid, without cells, gives a percentile count
# of 808,464,436: the report ends at once with the file and stream named and
# writes nothing.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Generate Report APVR -InputFile damaged.apvr -ReportFile report.csv -ResultType PooledQALYValuation
