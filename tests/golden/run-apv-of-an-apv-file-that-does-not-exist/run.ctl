# An APV file that does not exist ends the command; no results are written.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Run APV -APVFilename missing.apv -ResultsFilename out.apvr
