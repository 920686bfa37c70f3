# Run APV on the results of a configuration whose "TResultGrid" stream has its
# first 512 bytes zeroed: read as results of no column, they would give an
# empty pooled valuation; the file is refused and nothing is written.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Run APV -APVFilename pm.apv -ResultsFilename pm.apvr -CFGRFilename pm.cfgr
