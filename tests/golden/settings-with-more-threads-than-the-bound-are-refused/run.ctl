# A settings file asking for 2147483648 threads is refused before any command
# runs: a parallel step would start a thread per cell. The bound is 1024.
COMMANDS
SetActiveSetup -ActiveSetup "North Carolina"
