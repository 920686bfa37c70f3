# APV results whose pooled valuation grid has its "TResultGrid" stream (527
# bytes) zeroed: it reads as cells of no result under a header of no key and
# no column, with most of the stream left over; the report is refused and not
# written.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Generate Report APVR -InputFile pm.apvr -ReportFile report.csv -ResultType PooledValuation
