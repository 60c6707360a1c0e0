#!/usr/bin/env bash
# Checks the Windows download that scripts/package-windows.sh made, and uses it under Wine as a
# Windows user would, with nothing of the build tree:
#   - its listing is exactly the one below (and build-windows-x86/bin/win16/'s files, once there),
#     README.txt is Windows text (CR LF), and each folder's programs are of its word size;
#   - for each of x86/ and x64/, in a fresh Wine prefix of that word size (scripts/lib/wine.sh)
#     with the archive unpacked into C:\TALVERIN and the example's client and win.ini:
#     talverin.exe from there makes a mode "0" change; a C host, tools/export-host/ExportHost.c,
#     compiled with MinGW-w64 against the archive's talverin.h and import library alone, finds each
#     procedure by name and by ordinal and makes a mode "0" change through the import library; and
#     so does the same host linked with an import library that llvm-dlltool made from the archive's
#     module definition, as another toolchain would (skipped, visibly, without llvm-dlltool).
#     Each change is checked in the client's file.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

fail() {
    echo "test-package-windows.sh: $*" >&2
    exit 1
}

version=$(sed -n 's/^project(TALVERIN VERSION \([0-9][0-9.]*\)[ )].*/\1/p' CMakeLists.txt)
[[ -n $version ]] || fail "no version in the project() line of CMakeLists.txt"
name=talverin-$version-windows
archive=$root/build-dist/$name.zip
[[ -f $archive ]] || fail "no $archive: run scripts/package-windows.sh first"

echo "== the listing of $name.zip"
expected=$(
    for file in LICENSE README.txt talverin.h; do echo "$name/$file"; done
    for folder in x86 x64; do
        for file in TALVERIN.DLL talverin.exe libTALVERIN.dll.a TALVERIN.def; do echo "$name/$folder/$file"; done
    done
    if [[ -d build-windows-x86/bin/win16 ]]; then
        (cd build-windows-x86/bin/win16 && find . -type f -printf "$name/win16/%P\n")
    fi
)
listing=$(unzip -Z1 "$archive")
if ! diff <(LC_ALL=C sort <<<"$expected") <(LC_ALL=C sort <<<"$listing"); then
    fail "the archive does not hold what it should (- expected, + in the archive)"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/talverin-windows-zip.XXXXXX")
prefixes=()
cleanup() {
    local prefix
    for prefix in "${prefixes[@]}"; do
        WINEPREFIX=$prefix talverin_wine_stop
    done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

unzip -q "$archive" -d "$work/unpacked"
unpacked=$work/unpacked/$name
if [[ $(grep -c $'\r$' "$unpacked/README.txt") -ne $(wc -l <"$unpacked/README.txt") ]]; then
    fail "README.txt has a line that does not end with CR LF"
fi
for entry in x86:pei-i386 x64:pei-x86-64; do
    IFS=: read -r folder format <<<"$entry"
    for program in TALVERIN.DLL talverin.exe; do
        objdump -f "$unpacked/$folder/$program" | grep -q "file format $format\$" ||
            fail "$folder/$program is not $format"
    done
done

# The value of KEY in [SECTION] of the ini file FILE.
ini_value() {
    tr -d '\r' <"$1" | awk -v section="[$2]" -v key="$3=" '
        $0 == section { inside = 1; next }
        /^\[/ { inside = 0 }
        inside && !found && index($0, key) == 1 { print substr($0, length(key) + 1); found = 1 }'
}

# Port in the example's session section after a change to VALUE.
expect_port() {
    local value=$1 what=$2 found
    found=$(ini_value "$WINEPREFIX/drive_c/Client/cis.ini" 'Modem(Home)' Port)
    [[ $found == "$value" ]] || fail "$what: Port is \"$found\" in C:\\Client\\cis.ini, not \"$value\""
    echo "   $what: Port=$value in C:\\Client\\cis.ini"
}

. "$root/scripts/lib/wine.sh"
llvm_dlltool=$(command -v llvm-dlltool || command -v /usr/lib/llvm-*/bin/llvm-dlltool | tail -n 1 || true)
unset DISPLAY WAYLAND_DISPLAY

for folder in x86 x64; do
    # The Wine prefix, the compiler and llvm-dlltool's machine of each word size; on x86 the
    # definition's decorated names are imported by the DLL's plain ones (-k).
    case $folder in
    x86) arch=win32 triplet=i686-w64-mingw32 machine=i386 kill_at=(-k) ;;
    x64) arch=win64 triplet=x86_64-w64-mingw32 machine=i386:x86-64 kill_at=() ;;
    esac
    prefix=$work/prefix-$folder
    echo "== $folder/ in a fresh $arch Wine prefix"
    prefixes+=("$prefix")
    talverin_wine_environment "$prefix" "$arch"
    talverin_wine_prefix
    cp -R "$unpacked" "$prefix/drive_c/TALVERIN"
    cp -R examples/wine-prefix/drive_c/Client "$prefix/drive_c/Client"
    cp examples/wine-prefix/drive_c/windows/win.ini "$prefix/drive_c/windows/win.ini"
    windows_folder="C:\\TALVERIN\\$folder"

    "$talverin_wine_loader" "$windows_folder\\talverin.exe" change Modem Port COM5 CIS.INI 0 >/dev/null ||
        fail "$folder\\talverin.exe change ... 0 failed"
    expect_port COM5 "talverin.exe change Modem Port COM5 CIS.INI 0"

    # The host sees the archive alone: its header, and its import library or its definition.
    mkdir -p "$work/host-$folder"
    cp tools/export-host/ExportHost.c "$work/host-$folder/"
    compile=("$triplet-gcc" -std=c99 -Wall -Wextra -Wpedantic -Werror -I"$unpacked" "$work/host-$folder/ExportHost.c")
    "${compile[@]}" -L"$unpacked/$folder" -lTALVERIN -o "$prefix/drive_c/TALVERIN/$folder/host.exe"
    hosts=("host.exe:the archive's import library")
    if [[ -n $llvm_dlltool ]]; then
        "$llvm_dlltool" -m "$machine" "${kill_at[@]}" -d "$unpacked/$folder/TALVERIN.def" -D TALVERIN.DLL \
            -l "$work/host-$folder/TALVERIN.lib"
        "${compile[@]}" "$work/host-$folder/TALVERIN.lib" -o "$prefix/drive_c/TALVERIN/$folder/host-llvm.exe"
        hosts+=("host-llvm.exe:llvm-dlltool's import library from TALVERIN.def")
    else
        echo "   skipped: an import library from TALVERIN.def by another toolchain (no llvm-dlltool; package llvm)"
    fi
    value=6
    for host in "${hosts[@]}"; do
        program=${host%%:*}
        how=${host#*:}
        "$talverin_wine_loader" "$windows_folder\\$program" exports >/dev/null ||
            fail "a C host linked with $how does not find each procedure by name and ordinal"
        echo "   a C host linked with $how: WEP @1, SHOWSETTING @2, CHANGESETTING @3"
        "$talverin_wine_loader" "$windows_folder\\$program" change import Modem Port "COM$value" CIS.INI 0 \
            >/dev/null || fail "a C host linked with $how: the change failed"
        expect_port "COM$value" "its CHANGESETTING"
        value=$((value + 1))
    done
    talverin_wine_stop
done
echo "== $name.zip: checked and used"
