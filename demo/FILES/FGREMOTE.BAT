# FGREMOTE.BAT of the demonstration host: the remote shell, command S.
#
# The host runs it as "/bin/sh FGREMOTE.BAT PORT SPEED" (here: 1 and the
# call's speed) in the caller's current directory, with the caller's line as
# its standard input and output: a pseudo-terminal in the mode of a login
# terminal (echo, Backspace, Ctrl-C). Its standard error is the host's own,
# the local console, so the shell below sends its own to the caller too.
# When the caller types exit, the menu comes back; when the caller hangs up,
# the shell is ended with the call.
#
# WARNING: this is a real interactive shell with every right of the account
# the host runs under: the caller can read, change and delete whatever that
# account can, anywhere on the machine. The demo keeps it closed with
# SHELL:11 in FERNGATE.CFG, a level no account has. Lower SHELL: only on a
# host that runs under an account of its own, for callers you would give
# that account's password.
echo "Remote shell on COM$1 at $2 bit/s. Type exit to return to Ferngate Plus."
exec /bin/sh -i 2>&1
