LOAD /dev/zero
COMMANDS
