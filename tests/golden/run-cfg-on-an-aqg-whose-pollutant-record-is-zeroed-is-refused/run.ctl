# The baseline grid with the first 512-byte sector of its file zeroed (bytes 512
# to 1,023), the start of its "TAirQualityGrid" stream: its pollutant record
# then reads as a pollutant without name or metrics, whose cells' records would
# take 8 bytes each, far fewer than the stream holds. The file is refused as
# damaged before any cell is read, where the run said the grid held no PM2.5,
# and no results are written.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Run CFG -CFGFilename pm.cfg -ResultsFilename pm.cfgr
