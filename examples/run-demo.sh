#!/bin/sh
# Runs the demo batch file on a copy of the sample installation, with the
# program placed in a folder directly below the installation root.
set -e
program="$1"
work="$2"
here="$(cd "$(dirname "$0")" && pwd)"
rm -rf "$work"
mkdir -p "$work"
# The program runs in its own folder, so every path handed to it is absolute.
work="$(cd "$work" && pwd)"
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
echo "== a package to install: createcdp on a second installation packs its Water Tower"
cp -r "$here/package-source" "$work/package-source"
mkdir -p "$work/package-source/bin" "$work/installation/packages"
cp "$program" "$work/package-source/bin/KestroUtil"
cp -r "$(dirname "$program")/VeskData" "$work/package-source/bin/VeskData"
"$work/package-source/bin/KestroUtil" createcdp "$work/installation/packages/water-tower.cdp" "<kuid:100:4>"
echo "packages/water-tower.cdp: $(wc -c < "$work/installation/packages/water-tower.cdp") bytes"
echo "== KestroUtil @demo.txt on $work/installation"
"$work/installation/bin/KestroUtil" "@$here/demo.txt"
code=$?
echo "== the first run scanned the asset folders and wrote the index; the folder"
echo "   without a configuration went to the trash"
show_database
echo "== the installed Water Tower (committed into a local folder) and its export"
(cd "$work/installation" && find local -path '*content*' -type f | sort)
echo "packages/water-tower-again.cdp: $(wc -c < "$work/installation/packages/water-tower-again.cdp") bytes"
if cmp -s "$work/installation/packages/water-tower.cdp" "$work/installation/packages/water-tower-again.cdp"; then
    echo "the export holds the same bytes as the package installed"
else
    echo "the export differs from the package installed"
fi
echo "== KestroUtil version: the second run reads the index instead of scanning"
"$work/installation/bin/KestroUtil" version
show_database
set -e
echo "== exit code $code"
exit $code
