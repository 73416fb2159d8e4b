#!/bin/sh
# Runs the demo batch file on a copy of the sample installation, with the
# program placed in a folder directly below the installation root.
set -e
program="$1"
work="$2"
here="$(cd "$(dirname "$0")" && pwd)"
rm -rf "$work"
mkdir -p "$work"
cp -r "$here/installation" "$work/installation"
mkdir -p "$work/installation/bin"
cp "$program" "$work/installation/bin/KestroUtil"
set +e
echo "== KestroUtil help"
"$work/installation/bin/KestroUtil" help
echo "== KestroUtil @demo.txt on $work/installation"
"$work/installation/bin/KestroUtil" "@$here/demo.txt"
code=$?
set -e
echo "== exit code $code"
exit $code
