#!/usr/bin/env bash
# Installs the Debian packages that the build and the tests need, if any is
# missing; with --build, only those that building the program needs. Needs
# root (or sudo).
set -euo pipefail
# libncurses-dev: terminfo through libtinfo (libtinfo6 at run time).
build=(cmake make g++ libncurses-dev)
# xvfb ... screen, ncurses-term: the test in real terminal emulators.
packages=("${build[@]}" clang clang-format libclang-rt-14-dev libgtest-dev python3 python3-pyte
  dpkg-dev build-essential debhelper file lintian devscripts man-db mandoc figlet
  xvfb xdotool xterm rxvt-unicode stterm mlterm screen ncurses-term)
[ "${1:-}" = "--build" ] && packages=("${build[@]}")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
