Commands
Run CFG -Threshold 0.5 -LatinHypercubePoints 10 -CFGFilename a
