#!/usr/bin/env bash
# Builds the Windows download, build-dist/talverin-VERSION-windows.zip (VERSION from the project()
# line of CMakeLists.txt), from the windows-x86 and windows-x64 builds, configured here when they
# are not and brought up to date (after scripts/test-windows.sh nothing is left to build):
#   talverin-VERSION-windows/
#       README.txt   docs/windows/README.txt with CR LF line ends, for Windows users
#       LICENSE      the checkout's own
#       talverin.h
#       x86/, x64/   TALVERIN.DLL and talverin.exe (stripped), the import library
#                    libTALVERIN.dll.a and the module definition it is made from, TALVERIN.def
#       win16/       whatever build-windows-x86/bin/win16/ holds, once the 16-bit module is built
# Every file carries the time of the checkout's last commit (SOURCE_DATE_EPOCH when set), so that
# the same sources make the same archive. scripts/test-package-windows.sh checks and uses it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

fail() {
    echo "package-windows.sh: $*" >&2
    exit 1
}

version=$(sed -n 's/^project(TALVERIN VERSION \([0-9][0-9.]*\)[ )].*/\1/p' CMakeLists.txt)
[[ -n $version ]] || fail "no version in the project() line of CMakeLists.txt"
[[ -f LICENSE ]] || fail "no LICENSE at the root of the checkout: the archive must carry the licence"
command -v zip >/dev/null || fail "zip is not installed (scripts/install-deps.sh --windows)"

name=talverin-$version-windows
dist=$root/build-dist
stage=$dist/stage/$name
archive=$dist/$name.zip

# The time of the PE headers that strip writes, too.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)}
epoch=$SOURCE_DATE_EPOCH

rm -rf "$dist/stage" "$archive"
mkdir -p "$stage"

# Each word size: its folder in the archive, its preset, and the module definition its import
# library is made from (src/CMakeLists.txt).
for entry in x86:windows-x86:talverin-i686.def x64:windows-x64:talverin.def; do
    IFS=: read -r folder preset definition <<<"$entry"
    build=$root/build-$preset
    echo "== $folder/ from $preset, in build-$preset/"
    [[ -f $build/CMakeCache.txt ]] || cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j"$(nproc)" --target talverin talverin_host talverin_import_library
    mkdir -p "$stage/$folder"
    # The builds carry their debugging information; the download does not need it.
    strip=$(sed -n 's/^CMAKE_STRIP:FILEPATH=//p' "$build/CMakeCache.txt")
    [[ -x $strip ]] || fail "no strip of MinGW-w64 in build-$preset/ (binutils-mingw-w64)"
    for program in TALVERIN.DLL talverin.exe; do
        "$strip" -o "$stage/$folder/$program" "$build/bin/$program"
    done
    install -m 644 "$build/lib/libTALVERIN.dll.a" "$stage/$folder/"
    install -m 644 "exports/$definition" "$stage/$folder/TALVERIN.def"
done

win16_lines=
if [[ -d build-windows-x86/bin/win16 ]]; then
    echo "== win16/ from build-windows-x86/bin/win16/"
    mkdir -p "$stage/win16"
    cp -R build-windows-x86/bin/win16/. "$stage/win16/"
    win16_lines="  win16\\                the 16-bit TALVERIN.DLL, for 16-bit hosts, and its
                        32-bit partner:"
    while IFS= read -r file; do
        win16_lines+=$'\n'"     ${file//\//\\}"
    done < <(cd "$stage/win16" && find . -type f -printf '%P\n' | LC_ALL=C sort)
fi

install -m 644 include/talverin.h LICENSE "$stage/"
# The README's @VERSION@ and @WIN16@ filled in; Windows text ends its lines with CR LF.
awk -v version="$version" -v win16="$win16_lines" '
    $0 == "@WIN16@" { if (win16 != "") print win16; next }
    { gsub(/@VERSION@/, version); print }
' docs/windows/README.txt | sed 's/\r*$/\r/' >"$stage/README.txt"
chmod 644 "$stage/README.txt"

chmod -R u=rwX,go=rX "$dist/stage"
find "$dist/stage" -exec touch -h -d "@$epoch" {} +
(cd "$dist/stage" && find "$name" -type f | LC_ALL=C sort | TZ=UTC zip -X -D -q -9 "$archive" -@)
echo "== $archive"
unzip -l "$archive"
