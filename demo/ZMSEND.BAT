# ZMSEND.BAT of the demonstration host: download with ZMODEM (external
# protocol 3, "EXTERNAL:" in FERNGATE.CFG), sz of lrzsz.
#
# The host runs it as "/bin/sh ZMSEND.BAT PORT SPEED FILE" in the caller's
# current directory, with the caller's line as its standard input and output
# (a pseudo-terminal, which sz puts into raw mode itself). FILE is a plain
# name of the current directory, spelled as it is on disk (spaces and all),
# so it is quoted.
#   -b  binary: the file goes over unchanged
#   -q  quiet: no progress lines (they would go to the host's console)
exec sz -b -q -- "$3"
