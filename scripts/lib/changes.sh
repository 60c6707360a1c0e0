# shellcheck shell=bash
# What a run of the example changed in its Wine prefix, told one way by scripts/run-example.sh and
# scripts/run-example-windows.sh. Sourced by bash, never run.
#
#   talverin_snapshot PREFIX
#       each file of PREFIX's drive C: with its checksum, one a line, sorted for comm; of the
#       Windows directory only the files at its top, where bare names such as win.ini lie, and none
#       of Wine's own folders (users, Program Files, ProgramData), which Wine may touch on any run
#   talverin_report_changes EXAMPLE PREFIX BEFORE
#       for each file of the snapshot that is new or changed since the snapshot BEFORE, prints
#       "== changed: " and its Windows name, then the lines that differ from the copy in the example
#       prefix EXAMPLE ("   - " as they were, "   + " as they are now; every line of a new file as
#       "+"); prints "== no file changed" when there is none.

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
