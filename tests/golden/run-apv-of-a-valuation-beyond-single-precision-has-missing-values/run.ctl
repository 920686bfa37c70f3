# A valuation whose A (3e38, Normal, standard deviation 0.5) times
# AllGoodsIndex comes out beyond single precision, as the results file stores
# figures: its values have no number, so they are missing (-345) in every
# figure and every cell, never INF or NaN, and one warning counts the cells.
# The value of a statistical life beside it keeps its figures; the sum of the
# two values in the valuation window and their aggregation to the state are
# missing, as results made from a missing one are.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Create AQG -Filename base.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename base.csv -DSNName "Text Files"
Create AQG -Filename control.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename control.csv -DSNName "Text Files"
Run CFG -CFGFilename pm.cfg -ResultsFilename pm.cfgr
Run APV -APVFilename pm.apv -ResultsFilename pm.apvr -CFGRFilename pm.cfgr
Generate Report APVR -InputFile pm.apvr -ReportFile valuation.csv -ResultType Valuation
  -ResultFields "Point Estimate,Mean,Standard Deviation,Variance"
Generate Report APVR -InputFile pm.apvr -ReportFile aggregated.csv -ResultType AggregatedValuation
  -ResultFields "Point Estimate,Mean,Standard Deviation,Variance"
Generate Report APVR -InputFile pm.apvr -ReportFile pooled.csv -ResultType PooledValuation
  -ResultFields "Point Estimate,Mean,Standard Deviation,Variance,Latin Hypercube Points"
