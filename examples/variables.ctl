# Variables, an include and comments. The commands that build grids, run
# configurations and write reports come in later editions of this example set.
LOAD paths.inc
COMMANDS
