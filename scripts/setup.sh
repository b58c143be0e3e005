# Shared set-up of ./run and ./test: the Debian 12 packages the build needs.
# Sourced, not run.

# Packages for building and running the panel (prometheus-cpp, and the web
# server and zlib for the metrics endpoint; libmosquitto and OpenSSL for
# MQTT).
KVN_RUN_PACKAGES="cmake ninja-build g++ qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev prometheus-cpp-dev libmicrohttpd-dev zlib1g-dev libmosquitto-dev libssl-dev pkg-config fonts-dejavu-core fonts-liberation2"
# Further packages for the test suite, the sanitizer build, fuzzing and benchmarks;
# a real X server and key presses for the tests of the keyboard and the chart;
# dpkg-dev (dependencies of the Debian package), desktop-file-utils, lintian,
# devscripts (hardening-check) and man-db for the package's tests; logrotate,
# run on the logger's log and on the package's configuration; a real
# Prometheus server (and promtool) for the metrics; a real Mosquitto broker,
# its clients and openssl (certificates) for MQTT; Python for the tests of the
# documentation.
KVN_TEST_PACKAGES="libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev xvfb xdotool dpkg-dev desktop-file-utils lintian devscripts man-db logrotate prometheus mosquitto mosquitto-clients openssl python3"
# The Windows builds and their tests (./test-windows): the MinGW-w64 cross
# compilers of both widths; Qt's host tools and Perl, xz and patch to build
# Qt for Windows from its sources; GoogleTest's sources; Wine of both widths
# (wine32 runs the 32-bit program, and needs the i386 architecture: see
# kvn_enable_i386), with an X server (Xvfb), xdotool and the panel's font, to
# run the tests and the program.
KVN_WINDOWS_PACKAGES="cmake ninja-build g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix qt6-base-dev qt6-base-dev-tools perl xz-utils patch googletest wine64 wine32:i386 xvfb xdotool fonts-liberation2 python3"

kvn_missing_packages() {
  local missing="" p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
  done
  echo "$missing"
}

# kvn_install_packages PACKAGE...: installs what is missing when we are root,
# otherwise prints the one apt-get line to run and fails.
kvn_install_packages() {
  local missing
  missing=$(kvn_missing_packages "$@")
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" = 0 ]; then
    echo "Installing Debian packages:$missing"
    export DEBIAN_FRONTEND=noninteractive
    apt-get install -y --no-install-recommends $missing >/dev/null 2>&1 || {
      apt-get update >/dev/null && apt-get install -y --no-install-recommends $missing >/dev/null
    }
  else
    echo "Please install the packages this needs, then run it again:" >&2
    echo "  sudo apt-get install -y --no-install-recommends$missing" >&2
    return 1
  fi
}

# kvn_enable_i386: lets dpkg install i386 packages (Debian's 32-bit Wine),
# when we are root; otherwise prints the lines to run and fails.
kvn_enable_i386() {
  dpkg --print-foreign-architectures | grep -qx i386 && return 0
  if [ "$(id -u)" = 0 ]; then
    echo "Adding the i386 architecture, for the 32-bit Wine"
    dpkg --add-architecture i386 && apt-get update >/dev/null
  else
    echo "The 32-bit Wine needs the i386 architecture; please run, then run this again:" >&2
    echo "  sudo dpkg --add-architecture i386 && sudo apt-get update" >&2
    return 1
  fi
}

# kvn_build PRESET [TARGET...]: configures (once) and builds.
kvn_build() {
  local preset=$1
  shift
  local root
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  if [ ! -f "$root/build/$preset/build.ninja" ]; then
    (cd "$root" && cmake --preset "$preset" >/dev/null) || return 1
  fi
  if [ $# -gt 0 ]; then
    local targets="" t
    for t in "$@"; do targets="$targets --target $t"; done
    (cd "$root" && cmake --build --preset "$preset" $targets) || return 1
  else
    (cd "$root" && cmake --build --preset "$preset") || return 1
  fi
}

# kvn_program_with_library BIN LIBRARY FOLDER: FOLDER made afresh to hold a
# copy of the program in BIN (the executable and the modules it loads) with
# LIBRARY as its driver library; BIN is left as it is.
kvn_program_with_library() {
  local bin=$1 library=$2 folder=$3 file
  [ -f "$library" ] || { echo "No driver library at $library." >&2; return 2; }
  rm -rf "$folder"
  mkdir -p "$folder"
  cp "$bin/kvnvb_DazEvo" "$folder/"
  for file in "$bin"/*.so; do
    [ "$(basename "$file")" = libkvnapp_DazEvo.so ] || cp "$file" "$folder/"
  done
  cp "$library" "$folder/libkvnapp_DazEvo.so"
}

# kvn_configure_windows PRESET QT: configures a Windows preset (windows or
# windows-x86) with the Qt for Windows at QT (scripts/build-qt-windows.sh),
# again whenever that Qt changed.
kvn_configure_windows() {
  local preset=$1 qt=$2 root cached
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  cached=$(sed -n 's/^KVN_QT_WINDOWS:[A-Z]*=//p' "$root/build/$preset/CMakeCache.txt" 2>/dev/null || true)
  if [ ! -f "$root/build/$preset/build.ninja" ] || [ "$cached" != "$qt" ]; then
    rm -rf "$root/build/$preset"
    (cd "$root" && KVN_QT_WINDOWS="$qt" KVN_QT_WINDOWS_X86="$qt" cmake --preset "$preset" >/dev/null) ||
      return 1
  fi
}

# kvn_windows_builds: installs what the Windows builds need, builds Qt for
# both widths once, then configures and builds both presets.
kvn_windows_builds() {
  local root
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  kvn_enable_i386 && kvn_install_packages $KVN_WINDOWS_PACKAGES || return 1
  local qt64 qt32
  qt64=$("$root/scripts/build-qt-windows.sh" x86_64) || return 1
  qt32=$("$root/scripts/build-qt-windows.sh" x86) || return 1
  kvn_configure_windows windows "$qt64" && kvn_configure_windows windows-x86 "$qt32" || return 1
  (cd "$root" && cmake --build --preset windows && cmake --build --preset windows-x86)
}
