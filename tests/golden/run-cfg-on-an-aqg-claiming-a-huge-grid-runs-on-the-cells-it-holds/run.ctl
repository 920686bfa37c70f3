# Both grids are one file on "Whole Nation", a grid definition the library
# lacks of 10,000 x 9,999 tenth-degree cells from the corner of North
# Carolina's, on which its log, its "MetaData" and its cells agree. The
# crosswalks of the population and the incidence rates to it make only the
# cells that can meet North Carolina, so the run takes the memory and time of
# one on "Tenth Degree" (under a limit of 4,000 MB of address space), and its
# results are reported.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Run CFG -CFGFilename pm.cfg -ResultsFilename pm.cfgr -BaselineAQG nation.aqg -ControlAQG nation.aqg
Generate Report CFGR -InputFile pm.cfgr -ReportFile pm.csv
