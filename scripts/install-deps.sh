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
  xvfb xdotool xterm rxvt-unicode stterm mlterm screen ncurses-term locales)
only_build=false
[ "${1:-}" = "--build" ] && only_build=true && packages=("${build[@]}")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
# A locale with a decimal comma, so that the number tests show the hours do
# not follow the locale's radix.
if ! $only_build && ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  echo "generating the de_DE.UTF-8 locale"
  $sudo localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
