# A grid file whose "MetaData" starts its grid definition at latitude 33.85,
# where its log says 33.8: a start moved by less than a cell keeps every
# cell's centroid in its cell, so only the log shows it; the shapefile would
# be drawn 0.05 degrees north, and is refused and not written.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Generate Shapefile AQG -InputFile pm.aqg -ShapeFile pm
