# The smallest control file: no variables, no commands.
COMMANDS
