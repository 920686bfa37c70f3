# Both grids are one file of two cells on "Fine Grid", a grid definition the
# library lacks of 10,000 x 9,999 cells of a ten-thousandth of a degree, all of
# them within North Carolina: the population's crosswalk to it would overlay
# every one of them. Under a limit of 4,000 MB of address space the run ends
# before the crosswalk makes anything, naming the file, its grid definition,
# its size and the memory the crosswalk would need; no results are written.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Run CFG -CFGFilename pm.cfg -ResultsFilename pm.cfgr -BaselineAQG fine.aqg -ControlAQG fine.aqg
