# ZMRECV.BAT of the demonstration host: upload with ZMODEM (external
# protocol 3), rz of lrzsz.
#
# The host runs it as "/bin/sh ZMRECV.BAT PORT SPEED FILE" in the caller's
# current directory, with the caller's line as its standard input and output
# (a pseudo-terminal, which rz puts into raw mode itself). The host has
# already checked FILE and moved an old file of that name aside: it comes
# back when this script fails or leaves no FILE.
#
# ZMODEM carries the sender's own name for the file, so rz receives into an
# empty directory of its own and the one file it got is stored as FILE: the
# caller can never name another file, here or elsewhere.
#   -b  binary: the file goes over unchanged
#   -R  restricted: no paths in the sender's name
#   -q  quiet: no progress lines
dir=$(mktemp -d ./.zmrecv.XXXXXX) || exit 1
trap 'rm -rf "$dir"' EXIT; trap 'exit 129' HUP TERM
(cd "$dir" && exec rz -b -R -q) || exit $?
[ "$(ls -A "$dir" | wc -l)" -eq 1 ] || exit 1
mv -f -- "$dir/$(ls -A "$dir")" "$3"
