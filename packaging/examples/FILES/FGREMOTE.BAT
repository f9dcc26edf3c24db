# FGREMOTE.BAT: the remote shell, command S, switched off.
#
# The host runs it as "/bin/sh FGREMOTE.BAT PORT SPEED" in the caller's
# current directory, with the caller's line as its standard input and
# output (a pseudo-terminal in the mode of a login terminal) and the
# host's standard error (the service's journal) as its own. When it ends,
# the menu comes back; when the caller hangs up, it is ended with the call.
#
# Whatever it starts runs with every right of the account the host runs
# under. The line below gives the caller an interactive shell; it is left
# out here. To open it, remove the '#' in front of "exec" and lower SHELL:
# in FERNGATE.CFG, for callers you would give that account's password.
echo "The remote shell is not available on this host."
#exec /bin/sh -i 2>&1
