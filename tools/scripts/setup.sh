# Sourced by run.sh and test.sh: installs the Debian packages the build needs when any is missing.
ZEVO_PACKAGES="build-essential g++ cmake ninja-build clang libclang-rt-14-dev pkg-config git
 libgtest-dev libgmock-dev googletest libbenchmark-dev libsdl2-dev libfreetype-dev fonts-dejavu-core
 zlib1g-dev libsqlite3-dev libstb-dev python3 liblua5.4-dev lld
 libavcodec-dev libavutil-dev libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri"

zevo_install_packages() {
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
