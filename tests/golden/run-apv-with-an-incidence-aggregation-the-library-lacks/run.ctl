# An incidence aggregation grid the setup lacks ends the command before the run.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Run APV -APVFilename pm.apv -ResultsFilename out.apvr -IncidenceAggregation Nowhere
