# Debian packages Hibernest needs, and a helper that installs the missing ones.
# Sourced by scripts/test, scripts/demo and the checks of the demo and the package.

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
  btrfs-progs xfsprogs        # btrfs and XFS on the test images and block devices
  dmsetup                     # a device-mapper holder over a partition, where the kernel has dm
  xvfb xauth                  # a display for the window tests
  xdotool                     # the keys of the keyboard-only window test
  at-spi2-core dbus-daemon dbus-bin  # an accessibility bus for the screen-reader test
  fonts-liberation fonts-dejavu-core
  ansible                     # runs the Ansible tasks of docs/ansible.md as written
  strace                      # the order of ntfsresize's writes, as the kernel sees them
)
# The lab (tests/lab): QEMU guests on Debian's own kernel, with real disk drivers, the
# firmware's Rapid Start device as an ACPI table, and the holders a real PC has.
LAB_PACKAGES=(
  qemu-system-x86             # the guests
  busybox-static              # the guests' first init (also fetched into the build tree)
  kmod                        # depmod and modprobe for the fetched kernel's modules
  acpica-tools                # iasl compiles the Rapid Start device's SSDT
  lvm2 cryptsetup mdadm       # an LVM physical volume, an open LUKS2 container, a RAID1 member
  jq                          # the guests' cases read Hibernest's JSON
  mmdebstrap                  # the root tree with Wine's 32-bit half (tests/lab/win32)
)
# To make the demo machine (scripts/demo): partition tables, and real file
# systems with files on them, written into image files without mounting.
DEMO_PACKAGES=(
  fdisk                       # sfdisk lays out the demo disks
  e2fsprogs ntfs-3g           # ext4 (mkfs -d) and NTFS (mkntfs, ntfscp)
  dosfstools mtools           # the EFI system partition and the USB stick (FAT)
  fonts-dejavu-core
)
# To show the window without a display: Qt's own VNC platform listens on every
# network interface, so an X server that serves VNC on 127.0.0.1 only is used.
VNC_PACKAGES=(
  tigervnc-standalone-server  # Xvnc -localhost: VNC on 127.0.0.1 only
  tigervnc-tools              # vncpasswd: a fresh password for each run
  xauth                       # a cookie, so no other local user reaches the display
)
# A desktop session for the window as a signed-in user: the system bus, polkit
# and pkexec for the privileged helper, X11 (Xvfb, xdotool) and Wayland (weston).
DESKTOP_PACKAGES=(
  dbus polkitd pkexec         # the helper's one prompt, granted by a test rule
  weston qt6-wayland          # a headless Wayland compositor, and Qt's client for it
  xvfb xauth xdotool          # the window under X11, clicked as a user would
)
# To check the Debian package (scripts/check-package).
PACKAGE_PACKAGES=(
  lintian                     # Debian's own check of the package
  appstream                   # appstreamcli validate: the software centre's description
  pkexec qt6-qpa-plugins qt6-wayland  # what the package needs at run time besides the libraries
)
# To build and test the Windows programs (scripts/build-windows): the mingw-w64
# cross compilers, GoogleTest's sources to build with them, Wine to run them,
# and NSIS for the installer.
WINDOWS_PACKAGES=(
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
  googletest                  # /usr/src/googletest
  wine wine64
  nsis
  xdotool                     # the pointer that clicks the Windows window in its test
)
# To fuzz (scripts/fuzz): clang with libFuzzer and the sanitizer runtimes.
FUZZ_PACKAGES=(
  clang libclang-rt-14-dev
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
