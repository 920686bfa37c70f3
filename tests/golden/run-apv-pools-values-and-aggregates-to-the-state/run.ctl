# Two PM2.5 mortality functions pooled with subjective weights 1 and 3, valued
# and aggregated to the state, with the seed, currency year and income growth
# year of the command (the audit trail of the results shows them), with the
# reports of its pooled incidence and pooled valuation; the income
# growth dataset has the factor of mortality, the one group of the results,
# so no warning line is written (it lacks the other groups).
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Create AQG -Filename base.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename base.csv -DSNName "Text Files"
Create AQG -Filename control.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename control.csv -DSNName "Text Files"
Run CFG -CFGFilename pm.cfg -ResultsFilename pm.cfgr
Run APV -APVFilename pm.apv -ResultsFilename pm.apvr -CFGRFilename pm.cfgr
  -RandomSeed 5 -CurrencyYear 2021 -IGAFYear 2021
Generate Report AuditTrail -InputFile pm.apvr -ReportFile pm_apvr_audit.txt
Generate Report APVR -InputFile pm.apvr -ReportFile pooled_incidence.csv -ResultType PooledIncidence
Generate Report APVR -InputFile pm.apvr -ReportFile pooled_valuation.csv -ResultType PooledValuation
