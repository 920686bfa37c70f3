# The baseline grid lies on a grid definition the library lacks, "Whole
# Nation" of 10,000 x 9,999 cells, on which its log, its "MetaData" and its
# cells agree; the control grid on "Tenth Degree". The two are compared before
# the population and the incidence rates are crosswalked to the baseline's
# definition: the run ends at once, naming both files and their grid
# definitions, and no results are written.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Run CFG -CFGFilename pm.cfg -ResultsFilename pm.cfgr
