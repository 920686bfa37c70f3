# A function that is not a number has no result, never one of 0: of three
# functions on four cells, the admissions function's formula LN(DELTAQ - 100)
# is not a number in any cell, and the function Some (Krewski's times
# SQRT(DELTAQ - 1.5)) in the cell whose quarterly means the control lowers by
# less than 1.5; Some is also not a number in the two lowest of its ten draws
# (a factor SQRT(Beta - 0.005)/SQRT(Beta - 0.005)), which its other cells
# leave out. Results without a number are missing (-345) in every figure, one
# warning per function counts those cells and their people and the draws
# left out, and the error log lists every cell with a term that is not a
# number. The aggregation to the state leaves the missing results out (Some's
# state total holds its other three cells'; the admissions function's is
# missing), the fixed-effects weights come from the national totals without
# them, and a warning names the node that so pools totals over different
# people with the cells and people each function covers; the pooled
# admissions are missing and so is their value.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Create AQG -Filename base.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename base.csv -DSNName "Text Files"
Create AQG -Filename control.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename control.csv -DSNName "Text Files"
Run CFG -CFGFilename pm.cfg -ResultsFilename pm.cfgr
Generate Report CFGR -InputFile pm.cfgr -ReportFile results.csv -CustomFields Author
  -ResultFields "Point Estimate,Population,Delta,Mean,Baseline,Percent of Baseline,Standard Deviation,Variance"
Run APV -APVFilename pm.apv -ResultsFilename pm.apvr -CFGRFilename pm.cfgr -RandomSeed 5
Generate Report APVR -InputFile pm.apvr -ReportFile aggregated.csv -ResultType AggregatedIncidence
  -CustomFields Author -ResultFields "Point Estimate,Population,Delta,Mean,Standard Deviation"
Generate Report APVR -InputFile pm.apvr -ReportFile pooled.csv -ResultType PooledIncidence
  -ResultFields "Point Estimate,Mean,Standard Deviation"
Generate Report APVR -InputFile pm.apvr -ReportFile valued.csv -ResultType PooledValuation
  -ResultFields "Point Estimate,Mean"
