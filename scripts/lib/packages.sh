# Debian packages Hibernest needs, and a helper that installs the missing ones.
# Sourced by scripts/test and scripts/demo.

# To build: compiler, CMake and Ninja, and the libraries the programs link.
BUILD_PACKAGES=(
  g++ cmake ninja-build pkg-config
  libfdisk-dev libblkid-dev   # partition tables and file-system detection
  qt6-base-dev                # the window
)
# To test: GoogleTest and Google Benchmark, and the independent tools that
# check every partition table and file system the tests change.
TEST_PACKAGES=(
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  fdisk gdisk parted          # sfdisk and sgdisk as oracles
  e2fsprogs ntfs-3g           # ext4 and NTFS on the test images
  xvfb xauth                  # a display for the window tests
  fonts-liberation fonts-dejavu-core
)

ensure_packages() {
  local missing=()
  local package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing Debian packages: ${missing[*]}" >&2
    echo "Run this script as root, or install them with: sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
