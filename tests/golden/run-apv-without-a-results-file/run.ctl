# Run APV needs -ResultsFilename.
COMMANDS
Run APV -APVFilename pm.apv
