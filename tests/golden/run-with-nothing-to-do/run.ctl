# nothing to do
COMMANDS
