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
cp -r "$(dirname "$program")/VeskData" "$work/installation/bin/VeskData"
# The index files and the trash of the installation, with their sizes.
show_database() {
    for f in assets.wkx cache/assets.wkx cache/assets.bku; do
        if [ -f "$work/installation/$f" ]; then
            echo "$f: $(wc -c < "$work/installation/$f") bytes"
        else
            echo "$f: none"
        fi
    done
    if [ -d "$work/installation/trash" ]; then
        echo "trash: $(ls "$work/installation/trash" | tr '\n' ' ')"
    fi
}
set +e
echo "== KestroUtil help"
"$work/installation/bin/KestroUtil" help
echo "== the asset database before the first run: folders under local/, no index"
show_database
echo "== KestroUtil @demo.txt on $work/installation"
"$work/installation/bin/KestroUtil" "@$here/demo.txt"
code=$?
echo "== the first run scanned the asset folders and wrote the index; the folder"
echo "   without a configuration went to the trash"
show_database
echo "== KestroUtil version: the second run reads the index instead of scanning"
"$work/installation/bin/KestroUtil" version
show_database
set -e
echo "== exit code $code"
exit $code
