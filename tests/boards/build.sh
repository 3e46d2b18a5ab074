#!/bin/sh
# Builds the real boards the door is tried under, once, into a cache outside the work tree:
#   build.sh SOURCES CACHE [enigma|wwiv]...
# SOURCES holds the boards' source archives (their README says what each needs on Debian 12);
# CACHE/<board>-<archive hash> is the build. A finished build is marked with .built and never
# built again; a build that failed is started afresh next time. None of the boards' code is in
# the project: it is unpacked and built here only.
#
# ENiGMA½ needs Node and npm, libvips-dev and libsqlite3-dev (scripts/install-deps.sh); WWIV
# libfmt-dev, libcereal-dev, nlohmann-json3-dev, libcpp-httplib-dev, rapidjson-dev and
# libncurses-dev.
set -eu
sources=$1
cache=$2
shift 2
mkdir -p "$cache"
log() { printf 'boards: %s\n' "$*" >&2; }
# One build at a time: a second start waits for the first and then finds its result.

hash_of() { sha256sum "$sources/$1" | cut -c1-12; }

build_enigma() {
  archive=$(cd "$sources" && ls enigma-bbs-*.tar.gz | head -n 1)
  buffers=$(cd "$sources" && ls node-buffers-*.tar.gz | head -n 1)
  dir="$cache/enigma-$(hash_of "$archive")"
  [ -f "$dir/.built" ] && { echo "$dir"; return; }
  log "building ENiGMA in $dir (npm, native modules from source)"
  rm -rf "$dir" && mkdir -p "$dir"
  tar xzf "$sources/$archive" -C "$dir"
  tar xzf "$sources/$buffers" -C "$dir"
  (
    set -e
    cd "$dir/enigma-bbs"
    # The git dependency cannot be fetched here: the same commit, unpacked beside, named in the
    # package and its lock (no "overrides" entry: Debian 12's npm 9 refuses a file: there); no
    # husky (a development tool) at install.
    node -e '
      const fs = require("fs");
      const p = JSON.parse(fs.readFileSync("package.json"));
      p.dependencies.buffers = "file:../node-buffers";
      delete p.scripts.prepare;
      fs.writeFileSync("package.json", JSON.stringify(p, null, 4));
      const l = JSON.parse(fs.readFileSync("package-lock.json"));
      for (const [k, v] of Object.entries(l.packages || {})) {
        if (v.dependencies && v.dependencies.buffers) v.dependencies.buffers = "file:../node-buffers";
        if (k === "node_modules/buffers") l.packages[k] = { resolved: "../node-buffers", link: true };
      }
      l.packages["../node-buffers"] = { version: "0.1.1", license: "MIT/X11" };
      if (l.packages[""]) l.packages[""].dependencies.buffers = "file:../node-buffers";
      fs.writeFileSync("package-lock.json", JSON.stringify(l, null, 4));
    '
    export npm_config_nodedir=/usr npm_config_audit=false npm_config_fund=false
    npm install --omit=dev --build-from-source --no-progress --loglevel=error &&
    # Its own SQLite clashes with the system's that libvips loads: the system's for both.
    npm rebuild sqlite3 --build-from-source --sqlite=/usr --loglevel=error
  ) >"$dir/build.log" 2>&1 || { log "ENiGMA failed to build; see $dir/build.log"; tail -n 30 "$dir/build.log" >&2; return 1; }
  touch "$dir/.built"
  echo "$dir"
}

build_wwiv() {
  archive=$(cd "$sources" && ls wwiv-*.tar.gz | head -n 1)
  basic=$(cd "$sources" && ls my_basic-*.tar.gz | head -n 1)
  # -o0: the recipe, in the name, so that a cache built by another recipe is built again.
  dir="$cache/wwiv-$(hash_of "$archive")-o0"
  [ -f "$dir/.built" ] && { echo "$dir"; return; }
  log "building WWIV in $dir (CMake, Debian's libraries for vcpkg's)"
  rm -rf "$dir" && mkdir -p "$dir"
  tar xzf "$sources/$archive" -C "$dir"
  src="$dir/wwiv"
  rm -rf "$src/deps/my_basic" && mkdir -p "$src/deps"
  tar xzf "$sources/$basic" -C "$src/deps"
  (
    set -e
    : >"$dir/no-vcpkg.cmake"
    # cereal's bundled rapidjson is left out of Debian's package: Debian's own in its place.
    mkdir -p "$dir/include/cereal/external"
    ln -sfn /usr/include/rapidjson "$dir/include/cereal/external/rapidjson"
    # Not optimised: the stage needs a board that works, not a fast one, and on two cores the
    # build is what the whole test command waits for (-O0 builds in 0.71 of the time of
    # Release, side by side).
    cmake -S "$src" -B "$dir/build" -G Ninja -DCMAKE_BUILD_TYPE= \
      -DCMAKE_TOOLCHAIN_FILE="$dir/no-vcpkg.cmake" -DWWIV_BUILD_TESTS=OFF \
      -DCMAKE_CXX_FLAGS="-I$dir/include -w -O0 -DNDEBUG" -DCMAKE_C_FLAGS="-w -O0 -DNDEBUG" \
      -DCMAKE_CXX_STANDARD_LIBRARIES="-lcpp-httplib" &&
    cmake --build "$dir/build" -j "${BOARDS_JOBS:-$(nproc)}" --target bbs wwivconfig
  ) >"$dir/build.log" 2>&1 || { log "WWIV failed to build; see $dir/build.log"; tail -n 30 "$dir/build.log" >&2; return 1; }
  touch "$dir/.built"
  echo "$dir"
}

for board in "$@"; do
  # One lock per board: two runs never build the same board at once, and one board's build never
  # waits for another's.
  exec 9>"$cache/.lock-$board"
  flock 9
  case $board in
    enigma) build_enigma ;;
    wwiv) build_wwiv ;;
    *) log "unknown board $board"; exit 2 ;;
  esac
  exec 9>&-
done
