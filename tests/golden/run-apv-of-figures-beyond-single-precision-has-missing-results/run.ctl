# Figures near the limit of single precision, the precision the results file
# stores: a figure beyond it has no number, so it is missing (-345), never INF
# or NaN, and a warning counts the cells. Larger's four cells of about 2.6e38
# each sum to a state total beyond it, which is missing; Large's state total,
# about 5.2e37, keeps its figures, its standard deviation too, while its
# variance (the deviation squared, about 1e74) is beyond single precision and
# missing, as in the report of its cells; Large's value (its total times the
# value of a statistical life) is beyond it and missing, and so is the pooled
# value. The shapefile of the aggregated results is written, -345 where a
# result is missing (its .dbf holds the date it was written, so it is not
# compared; the tests of the shapefile writer check the fields).
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Create AQG -Filename base.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename base.csv -DSNName "Text Files"
Create AQG -Filename control.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename control.csv -DSNName "Text Files"
Run CFG -CFGFilename pm.cfg -ResultsFilename pm.cfgr
Generate Report CFGR -InputFile pm.cfgr -ReportFile results.csv -CustomFields Author
  -ResultFields "Point Estimate,Mean,Standard Deviation,Variance"
Run APV -APVFilename pm.apv -ResultsFilename pm.apvr -CFGRFilename pm.cfgr
Generate Report APVR -InputFile pm.apvr -ReportFile aggregated.csv -ResultType AggregatedIncidence
  -CustomFields Author -ResultFields "Point Estimate,Population,Mean,Standard Deviation,Variance"
Generate Report APVR -InputFile pm.apvr -ReportFile valuation.csv -ResultType Valuation
  -ResultFields "Point Estimate,Mean,Standard Deviation,Variance"
Generate Report APVR -InputFile pm.apvr -ReportFile pooled.csv -ResultType PooledValuation
  -ResultFields "Point Estimate,Mean,Standard Deviation,Variance"
Generate Shapefile APV -InputFile pm.apvr -ShapeFile out -ResultType AggregatedIncidence
