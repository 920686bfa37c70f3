Commands
Run CFG -CFGFilename a -ResultsFilename b -LatinHypercubePoints ten
