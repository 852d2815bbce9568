#!/usr/bin/env bash
# Installs the Debian packages the project builds, tests and demonstrates with.
# Only missing packages are installed, so a second run costs a dpkg query.
set -euo pipefail

packages=(
  build-essential cmake pkg-config clang-format curl
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libace-dev
  qt6-base-dev qt6-base-dev-tools
  libsqlite3-dev sqlite3 libabsl-dev
  libpcap-dev
  xvfb xauth fonts-dejavu-core
  lighttpd lighttpd-mod-openssl chromium chromium-driver python3-selenium tidy jq
  hyperfine
  clang libclang-rt-14-dev
  softflowd nfdump python3 iproute2
  clickhouse-server clickhouse-client libcurl4 libcurl4-openssl-dev zlib1g-dev
  debhelper lintian adduser openssl systemd
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages: ${missing[*]}" >&2
  echo "Run as root, or install them with apt-get." >&2
  exit 1
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
