COMMANDS
Generate Report AuditTrail -InputFile none.aqg -ReportFile out.txt
