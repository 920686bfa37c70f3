# Run APV needs -APVFilename.
COMMANDS
Run APV -ResultsFilename out.apvr
