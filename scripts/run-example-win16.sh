#!/usr/bin/env bash
# Builds the 16-bit TALVERIN.DLL, TALV32.DLL beside it and the 16-bit test host, and runs the host
# under Wine on a scratch copy of a Wine prefix that holds the example's client (drive_c/Client)
# and its win.ini: by default the modify dialog of Port in [Modem] of CIS.INI, as a Windows 3.x
# program calls it. With a display the dialog opens there; without one it counts as closed unseen.
# Prints the buffers the host got back and the files the run changed, as scripts/run-example.sh
# tells them. The prefix is booted once, in build-windows-win16-example/ (scripts/lib/wine.sh's
# recipe); the scratch copy is removed afterwards unless --keep comes first, which says where it is.
#   scripts/run-example-win16.sh [--keep] [change SECTION KEY VALUE FILE MODE | show SECTION KEY FILE]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
keep=false
if [[ ${1:-} == --keep ]]; then
    keep=true
    shift
fi
if [[ $# -eq 0 ]]; then
    set -- change Modem Port COM3 CIS.INI 1
fi
case "$1 $#" in
"change 6" | "show 4") ;;
*)
    echo "usage: $0 [--keep] [change SECTION KEY VALUE FILE MODE | show SECTION KEY FILE]" >&2
    exit 2
    ;;
esac
"$root/scripts/install-deps.sh" --windows
cd "$root"

build=$root/build-windows-win16-example
echo "== building the 16-bit TALVERIN.DLL, TALV32.DLL and the 16-bit host in build-windows-win16-example/"
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-w64-i686.cmake" \
    -DBUILD_TESTING=OFF -DTALVERIN_WITH_QT=OFF -DTALVERIN_WITH_TTY=OFF -DTALVERIN_BUILD_WIN16=ON
cmake --build "$build" -j"$(nproc)" --target talverin16
# The host is a test program: built here from its source with the module's generator.
nasm -f bin -I "$root/src/win16/" -o "$build/HOST16.EXE.bin" "$root/tests/win16/host16.asm"
python3 "$root/src/win16/ne.py" build "$build/HOST16.EXE.bin" "$build/HOST16.EXE"

# Wine's environment and prefix recipe are the tests' own; DISPLAY stays, for the dialog.
. "$root/scripts/lib/wine.sh"
. "$root/scripts/lib/changes.sh"

# The prefix itself is made once (Wine takes some seconds to make one); the run works in a copy.
talverin_example_prefix "$build/wine-prefix" win16 "$keep"
scratch=$talverin_scratch

# The 16-bit program's folder, as a user lays it out: the host, and both DLLs beside it.
host=$scratch/drive_c/Host16
mkdir -p "$host"
cp "$build/HOST16.EXE" "$build/bin/win16/TALVERIN.DLL" "$build/bin/win16/TALV32.DLL" "$host/"
# The host's job: what to call, with which strings (see tests/win16/host16.asm).
python3 - "$host/JOBA" "$@" <<'PY'
import sys
path, operation, *strings = sys.argv[1:]
if operation == "show":
    section, key, file = strings
    strings = [section, key, "", file, ""]
job = bytearray(16)
job[0:2] = b"CN" if operation == "change" else b"SN"
for text in strings:
    data = text.encode("cp1252")[:255]
    job += data + bytes(256 - len(data))
job += bytes(128)
open(path, "wb").write(job)
PY

echo "+ HOST16.EXE calls $(tr '[:lower:]' '[:upper:]' <<<"$1")SETTING(${*:2})"
status=0
before=$(talverin_snapshot "$scratch")
(cd "$host" && "$talverin_wine_loader" HOST16.EXE A) || status=$?
python3 - "$host/RESA" "$1" <<'PY' || status=1
import sys
path, operation = sys.argv[1:]
try:
    result = open(path, "rb").read()
except OSError:
    sys.exit("the 16-bit host wrote no result")
problems = {1: "TALVERIN.DLL could not be loaded", 2: "a procedure was not found"}
if result[1]:
    sys.exit("the 16-bit host: " + problems.get(result[1], f"status {result[1]}"))
if result[20:32] != result[32:44]:
    print("the call did not keep the host's registers")
if operation == "change":
    for name, at in (("Section", 44), ("Value", 300)):
        text = result[at:at + 256].split(b"\0")[0].decode("cp1252")
        print(f"{name} buffer after the call: {text}")
PY
rm -f "$host/JOBA" "$host/RESA"

talverin_report_changes "$root/examples/wine-prefix" "$scratch" "$before"
exit "$status"
