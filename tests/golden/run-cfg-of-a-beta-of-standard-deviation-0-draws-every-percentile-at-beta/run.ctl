# A Beta of standard deviation 0 (DistBeta = Normal, P1Beta = 0) is the
# degenerate distribution: every Latin hypercube draw is Beta, so every
# percentile of a result is the same and its standard deviation 0; the
# percentiles are the point estimate but for the rounding of Beta to single
# precision. No term is NaN, and no fault log is written.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Create AQG -Filename base.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename base.csv -DSNName "Text Files"
Create AQG -Filename control.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename control.csv -DSNName "Text Files"
Run CFG -CFGFilename zero.cfg -ResultsFilename zero.cfgr
Generate Report CFGR -InputFile zero.cfgr -ReportFile results.csv -CustomFields "Author,DistBeta,P1Beta"
  -ResultFields "Point Estimate,Mean,Standard Deviation,Latin Hypercube Points"
