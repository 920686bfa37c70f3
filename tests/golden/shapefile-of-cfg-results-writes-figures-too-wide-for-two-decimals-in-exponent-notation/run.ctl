# Results of about 1e37 as a shapefile: a control of 4,500 against a baseline of
# 10 every day in one cell (58, 20) gives the Lepeule function a mean of
# -1.62993107085179E+37, which two decimals in a field of 20 characters cannot
# hold; its field Result1 takes it in exponent notation, -1.6299310708518e+37
# (as many digits as the field holds), and the Krewski function's
# -5642740918386688.00 keeps the fixed form, which it just fits.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Create AQG -Filename base.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename base.csv -DSNName "Text Files"
Create AQG -Filename control.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename control.csv -DSNName "Text Files"
Run CFG -CFGFilename pm.cfg -ResultsFilename pm.cfgr
Generate Shapefile CFG -InputFile pm.cfgr -ShapeFile s
