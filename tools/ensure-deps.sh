#!/bin/sh
# Installs the Debian packages the build needs when they are missing. As
# root it runs apt-get; as another user it prints the line to run.
set -e
packages="g++ clang libclang-rt-14-dev cmake make ninja-build zlib1g-dev libssl-dev libnvtt-dev libjpeg-dev flex bison libfl-dev libgtest-dev libgmock-dev libbenchmark-dev"
missing=""
for p in $packages; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" = "0" ]; then
  echo "Installing:$missing"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q $missing >/dev/null || {
    apt-get update -q >/dev/null
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q $missing >/dev/null
  }
else
  echo "Missing Debian packages. Run:"
  echo "  sudo apt-get install -y$missing"
  exit 1
fi
