Commands
Run CFG -CFGFilname a.cfg -ResultsFilename b
