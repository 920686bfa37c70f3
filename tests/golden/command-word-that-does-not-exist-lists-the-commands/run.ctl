# A command whose second word is misspelt ends the run with the word that did
# not fit, followed by the commands there are.
COMMANDS
Run CGF -CFGFilename pm.cfg -ResultsFilename pm.cfgr
