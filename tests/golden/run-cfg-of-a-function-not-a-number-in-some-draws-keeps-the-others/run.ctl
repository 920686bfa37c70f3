# A function that is not a number in some of its draws keeps the others: Beta
# of the Krewski function (0.0058, normal with standard deviation 0.00096) is
# below 0.005 in the two lowest of its ten draws, where the function Draws
# (Krewski's times SQRT(Beta - 0.005)/SQRT(Beta - 0.005)) is not a number.
# Its point estimate is Krewski's; its ten percentiles are the means of ten
# bins of equal probability over Krewski's eight highest draws (each counts
# 1/8: the first percentile is Krewski's third, the second a quarter of it
# and three quarters of the fourth, ...), so its mean is theirs. One warning
# counts the draws left out, and the error log lists the cells.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Create AQG -Filename base.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename base.csv -DSNName "Text Files"
Create AQG -Filename control.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename control.csv -DSNName "Text Files"
Run CFG -CFGFilename pm.cfg -ResultsFilename pm.cfgr
Generate Report CFGR -InputFile pm.cfgr -ReportFile results.csv -CustomFields Author
  -ResultFields "Point Estimate,Mean,Standard Deviation,Variance,Latin Hypercube Points"
