# shellcheck shell=bash
# What a run of the example changed in its Wine prefix, told one way by scripts/run-example.sh and
# scripts/run-example-windows.sh, and the scratch Wine prefix those runs work in. Sourced by bash,
# after scripts/lib/wine.sh, never run.
#
#   talverin_example_prefix BASE NAME KEEP
#       makes the Wine prefix BASE once (32-bit, the tests' recipe), then a scratch copy of it with
#       examples/wine-prefix/'s client and win.ini, in a fresh directory named after NAME; sets
#       talverin_scratch to it and Wine's environment to that copy. At exit Wine is stopped and the
#       copy removed, unless KEEP is true, when where it is kept is said.
#   talverin_snapshot PREFIX
#       each file of PREFIX's drive C: with its checksum, one a line, sorted for comm; of the
#       Windows directory only the files at its top, where bare names such as win.ini lie, and none
#       of Wine's own folders (users, Program Files, ProgramData), which Wine may touch on any run
#   talverin_report_changes EXAMPLE PREFIX BEFORE
#       for each file of the snapshot that is new or changed since the snapshot BEFORE, prints
#       "== changed: " and its Windows name, then the lines that differ from the copy in the example
#       prefix EXAMPLE ("   - " as they were, "   + " as they are now; every line of a new file as
#       "+"); prints "== no file changed" when there is none.

talverin_example_prefix() {
    local base=$1 name=$2
    talverin_keep_scratch=$3
    if [[ ! -f $base/.talverin-prefix ]]; then
        echo "== making the Wine prefix $base (once)"
        rm -rf "$base"
        talverin_wine_environment "$base" win32
        talverin_wine_prefix
        talverin_wine_wait
    fi
    talverin_scratch=$(mktemp -d "${TMPDIR:-/tmp}/talverin-example-$name.XXXXXX")
    talverin_wine_environment "$talverin_scratch" win32
    trap talverin_example_cleanup EXIT
    local example
    example=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../examples/wine-prefix" && pwd)
    cp -a --reflink=auto "$base/." "$talverin_scratch/"
    # Wine prefers an exact-case match: no other spelling of the client's folder may stand beside it.
    find "$talverin_scratch/drive_c" -maxdepth 1 -iname client -exec rm -rf {} +
    cp -a "$example/drive_c/Client" "$talverin_scratch/drive_c/Client"
    cp -f "$example/drive_c/windows/win.ini" "$talverin_scratch/drive_c/windows/win.ini"
}

talverin_example_cleanup() {
    talverin_wine_stop
    if $talverin_keep_scratch; then
        echo "== the scratch Wine prefix is kept in $talverin_scratch"
    else
        rm -rf "$talverin_scratch"
    fi
}

talverin_snapshot() {
    (cd "$1" && find drive_c \( -path 'drive_c/windows/*/*' -o -path drive_c/users -o -path 'drive_c/Program Files*' \
        -o -path drive_c/ProgramData \) -prune -o -type f -exec sha256sum {} + | LC_ALL=C sort)
}

talverin_report_changes() {
    local example=$1 prefix=$2 before=$3 changed file
    # The lines in the snapshot after and not before, less the checksum and its two blanks.
    changed=$(LC_ALL=C comm -13 <(echo "$before") <(talverin_snapshot "$prefix") | cut -c67- | LC_ALL=C sort)
    if [[ -z $changed ]]; then
        echo "== no file changed"
        return 0
    fi
    while IFS= read -r file; do
        local windows=${file#drive_c/}
        echo "== changed: C:\\${windows//\//\\}"
        if [[ -f $example/$file ]]; then
            diff --strip-trailing-cr "$example/$file" "$prefix/$file" |
                sed -n -e 's/^< /   - /p' -e 's/^> /   + /p' | tr -d '\r' || true
        else
            sed 's/^/   + /' "$prefix/$file" | tr -d '\r'
        fi
    done <<<"$changed"
}
