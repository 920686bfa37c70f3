# Without -CFGRFilename the run has no results to work on: an error, no file.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Run APV -APVFilename pm.apv -ResultsFilename out.apvr -RandomSeed 3
