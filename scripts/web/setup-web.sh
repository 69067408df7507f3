#!/usr/bin/env bash
# What the web build needs beyond the native one: the compiler to WebAssembly,
# a headless browser for its tests, and a deb-src entry so that the build can
# fetch the sources of zlib, libpng and FreeType (scripts/web/build-deps.sh).
# Idempotent; run by scripts/setup.sh.
set -euo pipefail
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

if ! grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  echo "setup-web: adding Debian source package entries"
  $sudo tee /etc/apt/sources.list.d/pelmira-deb-src.sources >/dev/null <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  $sudo apt-get update -qq
fi
