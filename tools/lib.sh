# Shared set-up steps of the developer scripts (sourced, not run).

KOREKTA_PACKAGES=(cmake ninja-build g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
  libz-mingw-w64-dev googletest wine64 python3-pyftpdlib cabextract gcab xvfb xdotool
  imagemagick zip unzip curl binutils-mingw-w64-i686 file proftpd-core openbox mmdebstrap
  iproute2 util-linux x11-utils clang-format python3-openssl openssl libwrap0 libpam-modules
  osslsigncode python3-cryptography proftpd-mod-crypto)

# Installs the Debian packages that are missing (one apt-get update, then install).
korekta_install_packages() {
  local missing=() p
  for p in "${KOREKTA_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    # proftpd-core comes with a system service; the tests run their own ProFTPD on
    # 127.0.0.1, so no daemon may be started by the installation (Debian's policy-rc.d).
    local policy=/usr/sbin/policy-rc.d made_policy=""
    if [ ! -e "$policy" ]; then
      printf '#!/bin/sh\nexit 101\n' | $sudo tee "$policy" >/dev/null
      $sudo chmod 755 "$policy"
      made_policy=1
    fi
    local status=0
    $sudo apt-get update -qq &&
      DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null ||
      status=$?
    [ -z "$made_policy" ] || $sudo rm -f "$policy"
    return $status
  fi
}

# Quiet wine with a prefix of its own (WINEPREFIX, default ~/.wine-korekta), created on
# first use.
korekta_wine_env() {
  export WINEDEBUG=-all
  export WINEPREFIX="${WINEPREFIX:-$HOME/.wine-korekta}"
  export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "Creating the wine prefix $WINEPREFIX (once)"
    wineboot -i >/dev/null 2>&1 || true
    wineserver -w || true
  fi
}

# The wine that runs the 32-bit build: Debian 13's wine 10 in a Debian 13 tree of its own,
# 64-bit packages only, with the 32-bit Windows libraries of its libwine:i386 package added.
# Without a 32-bit loader wine 10 runs 32-bit programs in its new WoW64 mode, inside a
# 64-bit process, so no 32-bit Linux program or library is needed and the kernel need not
# run any. The host's own wine and packages stay as they are. The tree lives in the cache
# folder (KOREKTA_CACHE_DIR, default ~/.cache/korekta), is made once (about a minute and
# 1.7 GB), reused by later runs and made again when it is incomplete or of another recipe.
# Its commands run through tools/isolated --wow64. Sets KOREKTA_WOW64_ROOT.
KOREKTA_WOW64_PACKAGES=(wine wine64 libwine fonts-wine fonts-liberation tzdata libgnutls30t64
  libxcomposite1 libxcursor1 libxfixes3 libxi6 libxinerama1 libxrandr2 libxrender1 libxxf86vm1)
KOREKTA_WOW64_RECIPE="trixie 1: ${KOREKTA_WOW64_PACKAGES[*]} + libwine:i386/i386-windows"
korekta_wow64_root() {
  local cache="${KOREKTA_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/korekta}"
  local dir="$cache/wow64-wine10" tree
  tree="$dir/root"
  mkdir -p "$dir"
  (
    flock 9
    if korekta_wow64_ok "$tree"; then exit 0; fi
    echo "Making the 32-bit test wine (Debian 13, wine 10, new WoW64) in $tree (once)"
    rm -rf "$tree" "$tree.new"
    if ! mmdebstrap --quiet --variant=apt --aptopt='APT::Install-Recommends "false"' \
      --include="$(IFS=,; echo "${KOREKTA_WOW64_PACKAGES[*]}")" \
      --customize-hook="copy-in $root/tools/wow64/add-i386-windows /tmp" \
      --customize-hook='chroot "$1" sh /tmp/add-i386-windows' \
      trixie "$tree.new" http://deb.debian.org/debian >"$dir/make.log" 2>&1; then
      echo "Making the wine tree failed; its log: $dir/make.log" >&2
      tail -20 "$dir/make.log" >&2
      rm -rf "$tree.new"
      exit 1
    fi
    echo "$KOREKTA_WOW64_RECIPE" >"$tree.new/.korekta-wow64"
    mv "$tree.new" "$tree"
    korekta_wow64_ok "$tree" || { echo "The wine tree $tree does not work" >&2; exit 1; }
  ) 9>"$dir/lock"
  export KOREKTA_WOW64_ROOT="$tree"
}

# Whether the wine tree at $1 is complete, of this recipe, and its wine starts.
korekta_wow64_ok() {
  local tree=$1 user=()
  [ "$(cat "$tree/.korekta-wow64" 2>/dev/null)" = "$KOREKTA_WOW64_RECIPE" ] || return 1
  [ -f "$tree/usr/lib/x86_64-linux-gnu/wine/i386-windows/ntdll.dll" ] || return 1
  [ "$(id -u)" -eq 0 ] || user=(--user --map-root-user)
  unshare "${user[@]}" --mount --propagation private sh -c \
    'mount --bind /proc "$1/proc" && chroot "$1" /usr/lib/wine/wine64 --version' sh "$tree" \
    >/dev/null 2>&1
}

# A persistent wineserver makes each test process start in milliseconds. Wine's background
# processes (services.exe and the like) are started here, with their output going nowhere:
# started by the first test instead, they would inherit CTest's output pipes and CTest would
# wait for them to the end.
korekta_start_wineserver() {
  wineserver -p >/dev/null 2>&1 || true
  wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
}
korekta_stop_wineserver() { wineserver -k >/dev/null 2>&1 || true; }

# korekta_configure_build DIR [cmake options]: configure once (a Release build with Ninja),
# then build; options given to a configured build are applied to it first.
korekta_configure_build() {
  local dir=$1
  shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
  elif [ $# -gt 0 ]; then
    cmake "$dir" "$@" >/dev/null
  fi
  cmake --build "$dir" -j2
}

# korekta_build_options ARCH: sets build_options to the CMake options of the test build of
# ARCH (x86_64 or i686), as tools/test configures it. The x86_64 test build talks to the
# end-to-end test's server on a local port, so that test drives this very executable. The
# i686 build keeps the deployment defaults: its korekta.exe is the shipped one, and the
# end-to-end test builds a copy of it for the test port.
korekta_build_options() {
  build_options=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-$1.cmake" -DKOREKTA_BUILD_TESTS=ON)
  [ "$1" != x86_64 ] || build_options+=(-DKOREKTA_FTP_PORT=50121)
}

# korekta_bench_builds TARGET COMMAND...: runs a benchmark once for each build named in
# KOREKTA_BENCH_BUILDS (default "x86_64 i686"), one after the other. Each run gets the
# build folder BASE/ARCH (BASE: KOREKTA_BUILD_DIR, default build/; configured as tools/test
# configures it when it is not yet, and TARGET built there), the environment values
# KOREKTA_BENCH_ARCH and KOREKTA_BENCH_DIR, the build's wine prefix, and namespaces and a
# /tmp of its own (tools/isolated); the i686 run goes under the 32-bit wine. Returns
# non-zero when a run failed.
korekta_bench_builds() {
  local target=$1 arch dir status=0 base="${KOREKTA_BUILD_DIR:-$root/build}" options
  shift
  korekta_install_packages
  mkdir -p "$base"
  base=$(cd "$base" && pwd)
  for arch in ${KOREKTA_BENCH_BUILDS:-x86_64 i686}; do
    dir="$base/$arch"
    if [ ! -f "$dir/build.ninja" ]; then
      korekta_build_options "$arch"
      cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "${build_options[@]}" >/dev/null
    fi
    cmake --build "$dir" --target "$target" -j2 >/dev/null
    options=(--tmp "$dir/bench-tmp" --bind "$root" --bind "$base")
    if [ "$arch" = i686 ]; then
      korekta_wow64_root
      options+=(--wow64 "$KOREKTA_WOW64_ROOT")
    fi
    echo "== The $arch build"
    # The benchmark's persistent wineserver ends with its run.
    KOREKTA_BENCH_ARCH=$arch KOREKTA_BENCH_DIR=$dir WINEPREFIX="$dir/wine" \
      "$root/tools/isolated" "${options[@]}" -- \
      sh -c '"$@"; s=$?; wineserver -k 2>/dev/null; exit $s' sh "$@" || status=1
    rm -rf "$dir/bench-tmp"
  done
  return $status
}

# The shipped executable must be a 32-bit GUI program that imports only system DLLs.
korekta_check_pe32() {
  local exe=$1
  file "$exe" | grep -q "PE32 executable (GUI) Intel 80386" || {
    echo "$exe is not a PE32 GUI executable: $(file "$exe")" >&2
    return 1
  }
  local dlls bad
  dlls=$(i686-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p')
  bad=$(echo "$dlls" | grep -viE '^(kernel32|user32|gdi32|comctl32|comdlg32|shell32|ole32|oleaut32|advapi32|ws2_32|secur32|crypt32|wintrust|shlwapi|winmm|msvcrt|uxtheme|imm32|version)\.dll$' || true)
  if [ -n "$bad" ]; then
    echo "$exe imports DLLs that are not part of Windows: $bad" >&2
    return 1
  fi
}

# vsftpd, the tests' second server of FTP over TLS, unpacked into the cache folder
# (KOREKTA_CACHE_DIR, default ~/.cache/korekta) and never installed: Debian's package
# conflicts with proftpd-core, which the tests use too, and would come with a system service.
# The package file is fetched once (apt-get download) and unpacked; later runs reuse it. The
# libraries it needs are in KOREKTA_PACKAGES. tests/servers/vsftpd_server.py finds it there.
korekta_fetch_vsftpd() {
  local cache="${KOREKTA_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/korekta}"
  local dir="$cache/vsftpd"
  [ -x "$dir/root/usr/sbin/vsftpd" ] && return 0
  mkdir -p "$dir"
  (
    flock 9
    [ -x "$dir/root/usr/sbin/vsftpd" ] && exit 0
    rm -rf "$dir/root.new" "$dir"/*.deb
    # apt-get download writes into the current folder; _apt may not write to it, so the
    # fetch runs unsandboxed (the warning about it is expected).
    (cd "$dir" && apt-get download -qq vsftpd 2>/dev/null) &&
      dpkg-deb -x "$dir"/vsftpd_*.deb "$dir/root.new" &&
      mv "$dir/root.new" "$dir/root" || {
      echo "Fetching vsftpd into $dir failed; its tests will be skipped" >&2
      rm -rf "$dir/root.new"
      exit 1
    }
  ) 9>"$dir/lock"
}

# korekta_install_list PACKAGE...: installs those of the given Debian packages that are
# missing, through the same steps as korekta_install_packages.
korekta_install_list() {
  local KOREKTA_PACKAGES=("$@")
  korekta_install_packages
}

# The release archive (CPack) of a build: it must unpack to the checked executable, with the
# technician's guide in a form Notepad reads right (UTF-8 with its mark, CRLF line ends).
korekta_check_release_archive() {
  local dir=$1 zip unpacked guide lines crlf
  cmake --build "$dir" --target package >/dev/null
  zip=$(ls "$dir"/korekta-*-win32.zip)
  unpacked=$(mktemp -d)
  unzip -q "$zip" -d "$unpacked"
  korekta_check_pe32 "$unpacked"/korekta-*/korekta.exe
  for f in README.md INSTRUKCJA.txt licences/zlib.txt licences/gcc-runtime.txt; do
    [ -f "$unpacked"/korekta-*/"$f" ] || { echo "$zip lacks $f" >&2; rm -rf "$unpacked"; return 1; }
  done
  guide=$(ls "$unpacked"/korekta-*/INSTRUKCJA.txt)
  lines=$(grep -c '' "$guide")
  crlf=$(grep -c $'\r$' "$guide")
  if [ "$(head -c 3 "$guide" | od -An -tx1 | tr -d ' ')" != efbbbf ] || [ "$lines" != "$crlf" ]; then
    echo "$zip: INSTRUKCJA.txt is not UTF-8 with its mark and CRLF line ends" >&2
    rm -rf "$unpacked"
    return 1
  fi
  rm -rf "$unpacked"
  echo "Release archive: $zip"
}

# korekta_check_reproducible BUILD: the release of the i686 build BUILD against a second
# release build of the same sources, from a clone in a folder of another name with the working
# tree's changes copied in (BUILD/../reproducible): korekta.exe and the release archive must be
# byte for byte the same, unsigned and signed with one throw-away key; and the signed
# korekta.exe with its signature removed must be the unsigned one. Neither build is given
# SOURCE_DATE_EPOCH: both take the last commit's date.
korekta_check_reproducible() {
  local built=$1 base
  base=$(cd "$1/.." && pwd)/reproducible
  local copy="$base/another-checkout" dir="$base/build" keys="$base/keys" a b
  rm -rf "$copy" "$base/packages"
  mkdir -p "$base"
  git clone -q --no-hardlinks "$root" "$copy"
  (cd "$root" && git ls-files -z --cached --others --exclude-standard |
    tar --null -T - --ignore-failed-read -cf - 2>/dev/null) | tar -xf - -C "$copy"
  (cd "$root" && git ls-files -z --deleted) | (cd "$copy" && xargs -0 -r rm -f)
  (
    unset SOURCE_DATE_EPOCH
    korekta_configure_build "$dir" -DCMAKE_TOOLCHAIN_FILE="$copy/cmake/toolchain-i686.cmake" \
      -DKOREKTA_BUILD_TESTS=OFF >/dev/null
  ) || return 1
  a=$(sha256sum <"$built/app/korekta.exe") b=$(sha256sum <"$dir/app/korekta.exe")
  if [ "$a" != "$b" ]; then
    echo "korekta.exe differs between $built and $dir" >&2
    return 1
  fi
  /usr/bin/python3 "$root/tests/signing/signing.py" key "$keys" release 30 >/dev/null
  local which key status=0
  for which in unsigned signed; do
    for b in "$built" "$dir"; do
      key=()
      [ $which = unsigned ] ||
        key=(KOREKTA_SIGNING_KEY="$keys/release-key.pem" KOREKTA_SIGNING_CERT="$keys/release-cert.pem")
      (unset SOURCE_DATE_EPOCH; env "${key[@]}" cpack -G ZIP --config "$b/CPackConfig.cmake" \
        -B "$base/packages/$which-$(basename "$b")" >/dev/null) || return 1
    done
    a=$(sha256sum <"$base/packages/$which-$(basename "$built")"/korekta-*.zip)
    b=$(sha256sum <"$base/packages/$which-$(basename "$dir")"/korekta-*.zip)
    if [ "$a" != "$b" ]; then
      echo "The $which release archives differ" >&2
      status=1
    fi
    echo "Reproducible, $which: release archive ${a%% *}"
  done
  # The signed file compared with the unsigned one: its signature removed.
  rm -rf "$base/unpacked" "$base/unsigned-again.exe"
  unzip -q "$base/packages/signed-build"/korekta-*.zip -d "$base/unpacked"
  osslsigncode remove-signature -in "$base"/unpacked/korekta-*/korekta.exe \
    -out "$base/unsigned-again.exe" >/dev/null
  if ! cmp -s "$base/unsigned-again.exe" "$built/app/korekta.exe"; then
    echo "The signed korekta.exe without its signature is not the unsigned one" >&2
    status=1
  fi
  echo "Reproducible: korekta.exe $(sha256sum <"$built/app/korekta.exe" | cut -d' ' -f1)" \
    "(signed: $(sha256sum <"$base"/unpacked/korekta-*/korekta.exe | cut -d' ' -f1))"
  return $status
}
