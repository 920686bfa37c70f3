# Two monitors, one in each cell of a model table of two cells, scaled by it
# (Spatial) and interpolated by VNA onto "Whole Nation", 10,000 x 9,999 cells:
# a cell outside the model table takes no monitor, so only the two model cells
# are walked and held, and under a limit of 400 MB of address space the grid is
# made and saved; the shapefile's table shows the cells.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Create AQG -Filename nation.aqg -GridType "Whole Nation" -Pollutant PM2.5
  MonitorModelRelative -MonitorDataType TextFile -MonitorFile monitors.csv -InterpolationMethod VNA
  -ScalingMethod Spatial -BaseYearFileName model.csv -BaseYearDSNName "Text Files"
Generate Shapefile AQG -InputFile nation.aqg -ShapeFile nation
