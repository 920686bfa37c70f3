# A model table of 5,001 cells on "Whole Nation": one in North Carolina and one
# in the top row of every other column. Each column of the
# grid takes memory for the cells it holds, not for the rows up to its highest,
# so under a limit of 400 MB of address space the grid is made and saved, and
# its audit trail reported.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Create AQG -Filename nation.aqg -GridType "Whole Nation" -Pollutant PM2.5
  ModelDirect -ModelFilename model.csv -DSNName "Text Files"
Generate Report AuditTrail -InputFile nation.aqg -ReportFile nation_audit.txt
