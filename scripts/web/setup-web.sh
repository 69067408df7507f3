#!/usr/bin/env bash
# What the web build needs beyond the native one: the compiler to WebAssembly,
# a headless browser for its tests, and a deb-src entry so that the build can
# fetch the sources of zlib, libpng and FreeType (scripts/web/build-deps.sh).
# Idempotent; run by scripts/setup.sh.
set -euo pipefail
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

if ! grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  # The same archives the machine installs binary packages from, for sources.
  echo "setup-web: adding Debian source package entries"
  {
    for f in /etc/apt/sources.list.d/debian.sources; do
      [ -e "$f" ] && sed -n 's/^Types:[[:space:]]*deb[[:space:]]*$/Types: deb-src/; /^#/d; p' "$f" && echo
    done
    if [ -e /etc/apt/sources.list ]; then
      sed -n 's/^deb[[:space:]]/deb-src /p' /etc/apt/sources.list
    fi
  } | $sudo tee /etc/apt/pelmira-deb-src.tmp >/dev/null
  if grep -q deb-src /etc/apt/pelmira-deb-src.tmp; then
    if grep -q '^Types:' /etc/apt/pelmira-deb-src.tmp; then
      $sudo mv /etc/apt/pelmira-deb-src.tmp /etc/apt/sources.list.d/pelmira-deb-src.sources
    else
      $sudo mv /etc/apt/pelmira-deb-src.tmp /etc/apt/sources.list.d/pelmira-deb-src.list
    fi
    $sudo apt-get update -qq
  else
    $sudo rm -f /etc/apt/pelmira-deb-src.tmp
    echo "setup-web: found no Debian archive to take sources from; the web build will be skipped" >&2
  fi
fi
