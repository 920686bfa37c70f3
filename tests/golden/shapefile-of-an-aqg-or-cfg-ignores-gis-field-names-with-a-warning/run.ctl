# -GisFieldNames names the fields of pooled and valued APV shapefiles only:
# given to Generate Shapefile AQG or CFG, whose fields name themselves, it is
# ignored with a warning line.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Create AQG -Filename base.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename base.csv -DSNName "Text Files"
Create AQG -Filename control.aqg -GridType "Tenth Degree" -Pollutant PM2.5
  ModelDirect -ModelFilename control.csv -DSNName "Text Files"
Generate Shapefile AQG -InputFile base.aqg -ShapeFile base -GisFieldNames "Daily,Quarterly"
Run CFG -CFGFilename pm.cfg -ResultsFilename pm.cfgr
Generate Shapefile CFG -InputFile pm.cfgr -ShapeFile deaths -GisFieldNames "Krewski,Lepeule"
