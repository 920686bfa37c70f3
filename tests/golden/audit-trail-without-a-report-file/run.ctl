COMMANDS
Generate Report AuditTrail -InputFile in.aqg
