#!/usr/bin/env bash
# Installs what the build and the tests need, and nothing that is already there.
# Idempotent and non-interactive; quick when everything is present.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

packages=(
  g++ cmake ninja-build ccache pkg-config make clang-format clang-tidy-16
  libboost1.81-dev nlohmann-json3-dev
  libvips-dev libpng-dev libqrencode-dev libqoi-dev libicu-dev libmodpbase64-dev zlib1g-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libxcb1-dev
  # Japanese glyphs for the window (the Japanese texts, "日本語" in the language list): a run-time need
  fonts-ipaexfont-gothic
  libgtest-dev libbenchmark-dev
  # the fuzz targets, run with the tests (fuzz/run.sh)
  clang-16 libclang-rt-16-dev
  xvfb xauth x11-utils imagemagick chromium fonts-dejavu-core zbar-tools
  webkit2gtk-driver desktop-file-utils iproute2
  nodejs npm
)

# One query for every package: one per package took seconds of each quick test run.
declare -A installed
while read -r name status; do
  [[ $status == 'install ok installed' ]] && installed[${name%%:*}]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)

missing=()
for p in "${packages[@]}"; do
  if [[ -z ${installed[$p]:-} ]]; then
    # node and npm may come from outside Debian's packages; a working binary is enough.
    case "$p" in
      nodejs) command -v node >/dev/null && continue ;;
      npm) command -v npm >/dev/null && continue ;;
    esac
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm ci only when a lockfile changed since that folder's last install.
for dir in frontend tests; do
  cd "$root/$dir"
  [ -f package-lock.json ] || continue
  if [ ! -d node_modules ] || ! cmp -s package-lock.json node_modules/.setup-lock; then
    npm ci --no-audit --no-fund --loglevel=error
    cp package-lock.json node_modules/.setup-lock
  fi
done
