# The baseline grid with one 512-byte sector of its file zeroed (bytes 6,656 to
# 7,167), the end of its "TAirQualityGrid" stream: the last cell's record then
# reads as daily values ending in zeros, statistics of 0 and no quarterly
# means, and the stream's data ends 16 bytes before the stream. The file is
# refused, naming the cell, and no results are written.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Run CFG -CFGFilename pm.cfg -ResultsFilename pm.cfgr
