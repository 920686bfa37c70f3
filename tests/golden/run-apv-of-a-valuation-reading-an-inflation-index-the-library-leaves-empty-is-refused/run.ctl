# The valuation A*AllGoodsIndex reads the all-goods index of the currency year,
# which the library leaves empty: Run APV ends before it values anything, with
# one line naming the column, the entry and the valuation, and the earlier
# results file stays as it was.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Create AQG -Filename base.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename base.csv -DSNName "Text Files"
Create AQG -Filename control.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename control.csv -DSNName "Text Files"
Run CFG -CFGFilename pm.cfg -ResultsFilename pm.cfgr
Run APV -APVFilename pm.apv -ResultsFilename pm.apvr -CFGRFilename pm.cfgr
  -RandomSeed 5 -CurrencyYear 2021 -IGAFYear 2021
