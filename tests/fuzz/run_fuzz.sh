#!/bin/sh
# Runs one fuzz target for a bounded time: the committed seed corpus is read,
# new inputs go to a scratch directory that is removed afterwards, and a
# crashing input is kept in the artifacts directory.
# Usage: run_fuzz.sh TARGET CORPUS SECONDS ARTIFACTS
set -eu
# The targets change their current directory, so every path is made absolute.
absolute() { case $1 in /*) echo "$1" ;; *) echo "$PWD/$1" ;; esac; }
target=$(absolute "$1") corpus=$(absolute "$2") seconds=$3 artifacts=$(absolute "$4")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$artifacts"
"$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 -max_len=4096 \
    -print_final_stats=1 -artifact_prefix="$artifacts/$(basename "$target")-" \
    "$scratch" "$corpus"
