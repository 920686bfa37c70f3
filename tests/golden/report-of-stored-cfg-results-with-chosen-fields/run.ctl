# A report of a results file made earlier (two PM2.5 mortality functions in
# four cells) with the fields it names: the cell, the author and start age of
# each function, and the point estimate, population, delta and the ten
# percentiles of the Latin hypercube points (5 to 95).
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Generate Report CFGR -InputFile pm.cfgr -ReportFile deaths.csv -GridFields "Column,Row"
  -CustomFields "Author,Start Age" -ResultFields "Point Estimate,Population,Delta,Latin Hypercube Points"
