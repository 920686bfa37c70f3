# Results whose grid definition starts at latitude -2.0 while their cells'
# centroids lie near 33.8: the shapefile would draw the cells near the
# equator; the file is refused, naming the first cell that disagrees, and no
# shapefile is written.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Generate Shapefile CFG -InputFile ozone.cfgr -ShapeFile deaths
