# The baseline grid's "MetaData" gives a grid definition the library lacks, of
# 10,000 x 9,999 cells, where its log says "Tenth Degree" of 90 x 28: the file
# is refused before the incidence rates and the population are crosswalked to
# that definition (gigabytes), at once, and no results are written.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Run CFG -CFGFilename pm.cfg -ResultsFilename pm.cfgr
