# Missing air quality is not zero impact: of the four cells of the model
# tables, (58, 20) has every baseline day missing and (59, 20) every control
# day. Their results are missing (-345) in every figure, the delta too, one
# warning per function counts their cells and people, and the aggregation to
# the state and the pooling leave them out (the state holds the other two
# cells' deaths).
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
  -CustomFields Author -ResultFields "Point Estimate,Population,Delta,Mean"
Generate Report APVR -InputFile pm.apvr -ReportFile pooled.csv -ResultType PooledIncidence
  -ResultFields "Point Estimate,Mean"
