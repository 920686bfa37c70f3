Variables
LOAD common.ctl
Commands
Run CFG -CFGFilename %CFG%
Run APV -APVFilename a.apv -ResultsFilename b.apvr
