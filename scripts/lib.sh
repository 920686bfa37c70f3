# Shared steps of scripts/test and scripts/demo.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

packages=(
  build-essential cmake pkg-config
  firebird3.0-server-core firebird3.0-utils libfbclient2 firebird-dev
  unixodbc-dev libsqliteodbc libgsf-1-dev libshp-dev libgeos-dev libzip-dev
  libboost-math-dev libboost-dev libinih-dev libxml2-dev python3-olefile ccache ninja-build
  libgtest-dev libgmock-dev libbenchmark-dev sqlite3 libmuparser-dev libcgal-dev
  gdal-bin locales clang-format clang-tidy
  python3-numpy python3-scipy
)

ensure_packages() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
  done
  if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" = 0 ] || sudo=sudo
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y --no-install-recommends "${missing[@]}"
  fi
}

# The build of the programs that scripts/demo runs and scripts/test tests: optimised as
# for use (-O2, so every number comes out the same) but without debug information, each
# library, test program and program compiled as a unity build. Both scripts build with
# these options, so the objects one compiles are the other's from the compiler cache
# (CI builds the demo in a fresh folder after the tests: it only links). A build with
# debug information: cmake -S . -B build-debug -G Ninja (RelWithDebInfo by default).
release_build=(-DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG"
  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DKESTRO_UNITY_BUILD=ON -DKESTRO_WERROR=ON)

# configure DIR [cmake options...]
configure() {
  local dir=$1
  shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$root" -B "$dir" -G Ninja "$@"
  else
    cmake "$dir" "$@" >/dev/null
  fi
}

# compile DIR [targets...]: the targets named, or every target (the tests and
# benchmarks too) when none is.
compile() {
  local dir=$1
  shift
  local targets=()
  (($#)) && targets=(--target "$@")
  cmake --build "$dir" -j "$(nproc)" "${targets[@]}"
}
