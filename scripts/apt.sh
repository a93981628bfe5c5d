# shellcheck shell=bash
# Sourced by the installers (scripts/install-deps.sh, tests/qemu/install-deps.sh,
# tests/windows/install-deps.sh): the names of the packages that differ between Debian 12 and
# Debian 13, and an install that names the packages this release does not have rather than
# failing on the first of them, as apt-get does.

release=$(. /etc/os-release && echo "${VERSION_CODENAME:-unknown}")
release_title=$(. /etc/os-release && echo "${PRETTY_NAME:-this release}")

# release_name PACKAGE: PACKAGE as this release names it. The installers' lists give Debian 12's
# names; those below carry the version of LLVM or GCC that each release makes its default.
release_name() {
  case "$release:$1" in
    trixie:libclang-rt-14-dev) echo libclang-rt-19-dev ;;
    trixie:libstdc++-12-dev) echo libstdc++-14-dev ;;
    *) echo "$1" ;;
  esac
}

# missing_packages PACKAGE...: sets `missing` to those of the packages, under this release's
# names, that are not installed.
missing_packages() {
  local package name
  missing=()
  for package in "$@"; do
    name=$(release_name "$package")
    [ "$(dpkg-query -W -f='${Status}' "$name" 2>/dev/null)" = "install ok installed" ] ||
      missing+=("$name")
  done
}

# Another apt or dpkg (unattended-upgrades, a second installer) may hold the lock: wait for it.
apt_get() {
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "Need root or sudo to run apt-get $*" >&2; return 1; }
    sudo=(sudo)
  fi
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 "$@"
}

# install_missing PACKAGE...: updates the package lists and installs, without recommended
# packages, those of the packages that are missing (missing_packages). Those that this release
# does not offer are named, and the others installed all the same; then the status is 1.
install_missing() {
  local name policy available=() absent=()
  missing_packages "$@"
  [ ${#missing[@]} -gt 0 ] || return 0
  apt_get update -qq
  for name in "${missing[@]}"; do
    # Read whole: grep -q would leave apt-cache writing into a closed pipe.
    policy=$(apt-cache policy "$name" 2>/dev/null)
    if [[ $policy =~ Candidate:\ [^\(] ]]; then
      available+=("$name")
    else
      absent+=("$name")
    fi
  done
  if [ ${#available[@]} -gt 0 ]; then
    echo "Installing: ${available[*]}"
    apt_get install -y -qq --no-install-recommends "${available[@]}" >/dev/null
  fi
  if [ ${#absent[@]} -gt 0 ]; then
    echo "Not found in $release_title's packages, so not installed: ${absent[*]}" >&2
    return 1
  fi
}
