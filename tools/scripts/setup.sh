# Sourced by run.sh and test.sh: installs the Debian packages the build needs when any is missing.
ZEVO_PACKAGES="build-essential g++ cmake ninja-build clang libclang-rt-14-dev pkg-config git
 libgtest-dev libgmock-dev googletest libbenchmark-dev libsdl2-dev libfreetype-dev fonts-dejavu-core
 zlib1g-dev libsqlite3-dev libstb-dev python3 liblua5.4-dev lld
 libavcodec-dev libavutil-dev libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri espeak-ng libespeak-ng-dev"

# The check asks dpkg about every package (seconds): it is skipped when the package list and the system's
# package database are both as they were at the last check that found everything installed. The stamp
# lives in build/, so a fresh tree checks again.
zevo_packages_stamp_key() {
  local status=/var/lib/dpkg/status
  { echo "$ZEVO_PACKAGES"; stat -c '%Y %s' "$status" 2>/dev/null || echo "no package database"; } | cksum
}

zevo_install_packages() {
  local stamp=build/.packages-checked key
  key=$(zevo_packages_stamp_key)
  if [ -f "$stamp" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$key" ]; then return 0; fi
  zevo_check_packages || return 1
  mkdir -p build && zevo_packages_stamp_key >"$stamp"
}

zevo_check_packages() {
  local missing=()
  for p in $ZEVO_PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq || return 1
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" || return 1
}

zevo_jobs() {
  nproc 2>/dev/null || echo 2
}
