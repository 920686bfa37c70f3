# The demo's PM2.5 results with one 512-byte sector of the file zeroed (bytes
# 4,608 to 5,119), where the formula text of the first health impact function
# of its configuration begins: the text runs into NUL bytes after its first 27
# characters. The file is refused as damaged, naming it, in one line, and no
# report is written.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
Generate Report CFGR -InputFile pm.cfgr -ReportFile results.csv
