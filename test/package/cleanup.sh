#!/bin/sh
# Purges the package when the install test installed it and stopped before removing it.
#   cleanup.sh MARKER   (the file the install test writes before it installs)
set -eu
marker=$1
[ -e "$marker" ] || exit 0
status=$(dpkg-query -W -f='${Status}' tidewick 2>/dev/null || true)
case "$status" in
  "" | *not-installed) ;;
  *)
    echo "package-install-cleanup: purging the tidewick package the install test left behind ($status)"
    DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=300 purge tidewick
    ;;
esac
rm -f "$marker"
