#!/usr/bin/env bash
# Tries the README's two commands as a new user would, on a fresh Debian 12: makes a minimal root
# file system with debootstrap, installs in it only git, ca-certificates and sudo, clones this
# checkout's HEAD into it, and runs there, as root, scripts/run-example.sh at a terminal (it passes
# when the terminal dialog is drawn and the value typed into it is saved), then scripts/test.sh
# (it passes when it exits 0). Prints each stage's time. Needs root; takes tens of minutes.
#   --root DIR    make the root in DIR (empty or missing) instead of a scratch directory
#   --keep-root   leave the root in place afterwards (unmounted), to look into it
#   TALVERIN_FRESH_CPUS   the CPUs the commands in the root may use (taskset's list; default 0-5)
# The mirror and the apt settings it needs (such as those that accept an archive snapshot) are
# this machine's own, read from its apt configuration at run time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
fresh=
keep_root=false
while [[ $# -gt 0 ]]; do
    case $1 in
        --root)
            [[ $# -ge 2 ]] || { echo "$0: --root needs a directory" >&2; exit 2; }
            fresh=$2
            shift 2
            ;;
        --keep-root) keep_root=true; shift ;;
        *)
            echo "usage: $0 [--root DIR] [--keep-root]" >&2
            exit 2
            ;;
    esac
done
[[ $(id -u) -eq 0 ]] || { echo "$0: needs root (it mounts and chroots)" >&2; exit 2; }
command -v debootstrap >/dev/null || "$root/scripts/install-deps.sh" --packages
cpus=${TALVERIN_FRESH_CPUS:-0-5}
suite=bookworm

fail() {
    echo "test-fresh.sh: $*" >&2
    exit 1
}

# The sources of this machine's apt: every entry, one-line or deb822, whose suite is one of the
# release's (bookworm, bookworm-updates, bookworm-security, ...), as one-line entries.
host_sources() {
    local file
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [[ -f $file ]] || continue
        grep -E "^[[:space:]]*deb[[:space:]]+(\[[^]]*\][[:space:]]+)?[^[:space:]]+[[:space:]]+$suite(-[a-z]+)?[[:space:]]" \
            "$file" || true
    done
    for file in /etc/apt/sources.list.d/*.sources; do
        [[ -f $file ]] || continue
        # Each paragraph: its Types, URIs, Suites, Components, Signed-By, and Enabled.
        awk -v suite="$suite" '
            function flush(   n, uris, suites, i, j, opts) {
                if (types ~ /(^| )deb( |$)/ && enabled != "no" && uri != "") {
                    n = split(uri, uris, " ")
                    split(suites_line, suites, " ")
                    opts = signed != "" ? "[signed-by=" signed "] " : ""
                    for (i = 1; i <= n; i++)
                        for (j in suites)
                            if (suites[j] == suite || suites[j] ~ "^" suite "-[a-z]+$")
                                print "deb " opts uris[i] " " suites[j] " " components
                }
                types = uri = suites_line = components = signed = enabled = ""
            }
            /^[[:space:]]*#/ { next }
            /^[[:space:]]*$/ { flush(); next }
            {
                key = tolower($1); sub(/:$/, "", key)
                value = $0; sub(/^[^:]*:[[:space:]]*/, "", value)
                if (key == "types") types = value
                else if (key == "uris") uri = value
                else if (key == "suites") suites_line = value
                else if (key == "components") components = value
                else if (key == "signed-by") signed = value
                else if (key == "enabled") enabled = tolower(value)
            }
            END { flush() }' "$file"
    done
}
sources=$(host_sources)
mirror=$(awk -v suite="$suite" '{ sub(/\[[^]]*\] /, ""); if ($3 == suite) { print $2; exit } }' <<<"$sources")
[[ -n $mirror ]] || fail "this machine's apt has no source for $suite"
# The settings by which this machine's apt accepts its archive, and reaches it.
apt_settings=$(apt-config dump | grep -E '^Acquire::(Check-Valid-Until|Check-Date|https?::Proxy) ' || true)
proxy=$(sed -n 's/^Acquire::http::Proxy "\(.*\)";$/\1/p' <<<"$apt_settings")

logs=$root/build-fresh
mkdir -p "$logs"
if [[ -z $fresh ]]; then
    fresh=$(mktemp -d /var/tmp/talverin-fresh.XXXXXX)
else
    mkdir -p "$fresh"
    [[ -z $(ls -A "$fresh") ]] || fail "$fresh is not empty"
fi
fresh=$(realpath "$fresh")
# It is the root directory there: every user must pass through it (mktemp makes it 0700).
chmod 755 "$fresh"
# The pseudo-terminal's server, of this run alone.
tmux_socket=$logs/tmux-$$.socket

# The processes whose root is the fresh one: those started in it, and only those.
processes_in_root() {
    local proc
    for proc in /proc/[0-9]*; do
        [[ $(readlink "$proc/root" 2>/dev/null) == "$fresh" ]] && echo "${proc#/proc/}"
    done
    return 0
}
cleanup() {
    local status=$?
    trap - EXIT INT TERM HUP
    tmux -S "$tmux_socket" kill-server 2>/dev/null || true
    rm -f "$tmux_socket" "$logs/at-terminal-$$.sh"
    local pids
    for signal in TERM KILL; do
        pids=$(processes_in_root)
        [[ -n $pids ]] || break
        # shellcheck disable=SC2086 # one pid a word
        kill -s "$signal" $pids 2>/dev/null || true
        sleep 2
    done
    # Everything mounted under the root, deepest first, then nothing else there may be removed.
    local mount
    while read -r mount; do
        umount "$mount" 2>/dev/null || umount -l "$mount" || true
    done < <(findmnt -rn -o TARGET | grep -E "^$fresh(/|$)" | sort -r)
    if findmnt -rn -o TARGET | grep -qE "^$fresh(/|$)"; then
        echo "test-fresh.sh: $fresh still has mounts; it is left in place" >&2
    elif $keep_root; then
        echo "the fresh root is kept in $fresh"
    else
        rm -rf --one-file-system "$fresh"
    fi
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

started=$(date +%s)
stage_start=$started
stage() {
    local now
    now=$(date +%s)
    printf '== %s: %d min %02d s\n' "$1" $(( (now - stage_start) / 60 )) $(( (now - stage_start) % 60 ))
    stage_start=$now
}

echo "== debootstrap $suite from $mirror into $fresh"
http_proxy=$proxy debootstrap --variant=minbase "$suite" "$fresh" "$mirror" >"$logs/debootstrap.log" 2>&1 ||
    fail "debootstrap failed: see $logs/debootstrap.log"
stage "a minimal $suite root"

# The machine's sources and apt settings, its name server, and no service started by a package.
printf '%s\n' "$sources" >"$fresh/etc/apt/sources.list"
[[ -z $apt_settings ]] || printf '%s\n' "$apt_settings" >"$fresh/etc/apt/apt.conf.d/99this-machine"
cp -L /etc/resolv.conf "$fresh/etc/resolv.conf"
printf '#!/bin/sh\nexit 101\n' >"$fresh/usr/sbin/policy-rc.d"
chmod 755 "$fresh/usr/sbin/policy-rc.d"
mount -t proc proc "$fresh/proc"
mount -t sysfs sysfs "$fresh/sys"
mount --bind /dev "$fresh/dev"
mount --bind /dev/pts "$fresh/dev/pts"
mount -t tmpfs -o mode=1777,nosuid,nodev shm "$fresh/dev/shm"
mount -t tmpfs -o mode=1777,nosuid,nodev tmp "$fresh/tmp"

# Commands in the root, as root logs in there: a clean environment, on a few of the CPUs.
in_root() {
    taskset -c "$cpus" chroot "$fresh" /usr/bin/env -i HOME=/root TERM=dumb \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"
}
in_root apt-get update -qq >"$logs/setup.log" 2>&1 &&
    in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        git ca-certificates sudo >>"$logs/setup.log" 2>&1 ||
    fail "installing git, ca-certificates and sudo failed: see $logs/setup.log"

# The clone: this checkout's HEAD, on a branch of its name.
head=$(git -C "$root" rev-parse HEAD)
branch=$(git -C "$root" symbolic-ref -q --short HEAD || echo fresh)
[[ -z $(git -C "$root" status --porcelain --untracked-files=no) ]] ||
    echo "test-fresh.sh: the work tree has changes that are not committed; the clone has HEAD only" >&2
git clone -q --no-checkout "$root" "$fresh/root/talverin"
git -C "$fresh/root/talverin" checkout -q -B "$branch" "$head"
stage "git, ca-certificates and sudo, and the clone of $(git -C "$root" rev-parse --short HEAD)"

# The main job at a terminal, a pseudo-terminal of tmux's: the modify dialog is drawn there, the
# value shown is erased, another typed, and saved with Enter.
echo "== scripts/run-example.sh at a terminal"
typed=COM7
cat >"$logs/at-terminal-$$.sh" <<EOF
#!/bin/bash
taskset -c '$cpus' chroot '$fresh' /usr/bin/env -i HOME=/root TERM=xterm-256color \\
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \\
    bash -c 'cd /root/talverin && scripts/run-example.sh'
echo "run-example.sh exited \$?"
exec sleep 3600
EOF
chmod 755 "$logs/at-terminal-$$.sh"
printf 'set -g history-limit 100000\n' >"$logs/tmux.conf"
tmux -S "$tmux_socket" -f "$logs/tmux.conf" new-session -d -s fresh -x 100 -y 32 "$logs/at-terminal-$$.sh"
screen() {
    tmux -S "$tmux_socket" capture-pane -p -t fresh 2>/dev/null || true
}
everything() {
    tmux -S "$tmux_socket" capture-pane -p -S - -t fresh 2>/dev/null || true
}
deadline=$(( $(date +%s) + 3600 ))
until screen | grep -q 'Modify Setting'; do
    if everything | grep -q '^run-example.sh exited'; then
        everything >"$logs/run-example.log"
        fail "run-example.sh ended without drawing the dialog: see $logs/run-example.log"
    fi
    (( $(date +%s) < deadline )) || { everything >"$logs/run-example.log"; fail "no dialog within an hour"; }
    sleep 5
done
sleep 2
echo "the dialog as drawn:"
screen | grep -v '^[[:space:]]*$' | sed 's/^/   /'
stage "run-example.sh up to its dialog, its install and build included"
tmux -S "$tmux_socket" send-keys -t fresh BSpace BSpace BSpace BSpace BSpace BSpace BSpace BSpace
tmux -S "$tmux_socket" send-keys -t fresh -l "$typed"
sleep 1
tmux -S "$tmux_socket" send-keys -t fresh Enter
until everything | grep -q '^run-example.sh exited'; do
    (( $(date +%s) < deadline )) || { everything >"$logs/run-example.log"; fail "run-example.sh did not end"; }
    sleep 1
done
everything >"$logs/run-example.log"
tmux -S "$tmux_socket" kill-server 2>/dev/null || true
sed -n '/^== on a scratch copy/,$p' "$logs/run-example.log" | grep -v '^[[:space:]]*$' | sed 's/^/   /'
grep -q '^run-example.sh exited 0$' "$logs/run-example.log" || fail "run-example.sh failed: see $logs/run-example.log"
# The run prints each file it changed, by its Windows name, and its lines as they are now: Port is
# saved as typed.
grep -qF '== changed: C:\Client\cis.ini' "$logs/run-example.log" &&
    grep -qx "   + Port=$typed" "$logs/run-example.log" ||
    fail "the typed value was not saved in cis.ini: see $logs/run-example.log"
stage "run-example.sh: Port=$typed saved"

echo "== scripts/test.sh (its output also in $logs/test.log)"
status=0
in_root bash -c 'cd /root/talverin && scripts/test.sh' </dev/null 2>&1 | tee "$logs/test.log" ||
    status=${PIPESTATUS[0]}
stage "scripts/test.sh"
[[ $status -eq 0 ]] || fail "scripts/test.sh exited $status"
# The root's /tmp was empty before the two commands, and they leave nothing there: no scratch
# files, no X server's socket or lock. The directories of the X and ICE sockets are the system's
# (a booted machine makes them), so only what is in them counts.
left=$(cd "$fresh/tmp" && find . -mindepth 1 -maxdepth 3 ! -path ./.X11-unix ! -path ./.ICE-unix | sort)
if [[ -n $left ]]; then
    sed 's/^/   /' <<<"$left"
    fail "the commands left files in /tmp"
fi
echo "nothing left in /tmp"
total=$(( $(date +%s) - started ))
printf '== both commands passed on a fresh %s root: %d min %02d s in all\n' "$suite" $(( total / 60 )) $(( total % 60 ))
