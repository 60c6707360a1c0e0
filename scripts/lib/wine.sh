# shellcheck shell=sh
# The Wine environment and prefix of every script that runs a Windows program: the Windows tests'
# harness (build-windows-*/wine/, configured from tests/windows/), scripts/run-example-windows.sh and
# scripts/test-package-windows.sh. Sourced, by sh or bash, never run; plain POSIX sh.
#
#   talverin_wine_tools ARCH
#       ARCH win32 or win64: sets talverin_wine_loader to Debian's Wine loader of that word size
#       (32-bit programs need the 32-bit loader, in a 32-bit prefix) and talverin_wine_server to the
#       server itself, not Debian's wrapper, which would add -p0 to every call. Returns 1 and says
#       why when one is missing.
#   talverin_wine_environment PREFIX ARCH
#       talverin_wine_tools ARCH, then exports Wine's variables for that prefix, whatever the
#       caller's environment says, so that each program meets this prefix, its architecture and the
#       server that serves it, quietly and without Mono or Gecko. A program runs as
#       "$talverin_wine_loader" PROGRAM.EXE. DISPLAY is the caller's to give or take.
#   talverin_wine_prefix [bare]
#       makes $WINEPREFIX ready: wineboot makes it when there is none (and starts Wine's services in
#       any case), and once, as a stamp in the prefix records, copies Wine's fonts into it and, with
#       "bare" (an X server with no window manager), has Wine draw each window's caption itself and
#       wait for no window manager. Every output goes to /dev/null: a server started in the
#       background that kept a caller's pipe open would keep the caller waiting. Returns 1 and says
#       why on a failure.
#   talverin_wine_wait    waits until the prefix's server has ended by itself
#   talverin_wine_stop    ends the prefix's programs and its server, and waits for it

talverin_wine_fail() {
    echo "wine.sh: $*" >&2
    return 1
}

talverin_wine_tools() {
    case "$1" in
    win32) talverin_wine_loader=/usr/lib/wine/wine ;;
    win64) talverin_wine_loader=/usr/lib/wine/wine64 ;;
    *) talverin_wine_fail "no Wine architecture $1 (win32 or win64)"; return 1 ;;
    esac
    talverin_wine_server=
    for candidate in /usr/lib/wine/wineserver64 /usr/lib/wine/wineserver32; do
        if [ -x "$candidate" ]; then
            talverin_wine_server=$candidate
            break
        fi
    done
    if [ ! -x "$talverin_wine_loader" ] || [ -z "$talverin_wine_server" ]; then
        talverin_wine_fail "Wine for $1 is not installed (wine, wine32:i386, wine64: scripts/install-deps.sh --windows)"
    fi
}

talverin_wine_environment() {
    talverin_wine_tools "$2" || return 1
    WINEPREFIX=$1
    WINEARCH=$2
    WINESERVER=$talverin_wine_server
    WINEDEBUG=-all
    WINEDLLOVERRIDES='mscoree,mshtml='
    export WINEPREFIX WINEARCH WINESERVER WINEDEBUG WINEDLLOVERRIDES
    unset WINELOADER
}

talverin_wine_prefix() {
    mkdir -p "$WINEPREFIX" || talverin_wine_fail "cannot make $WINEPREFIX" || return 1
    "$talverin_wine_loader" wineboot </dev/null >/dev/null 2>&1 ||
        talverin_wine_fail "wineboot failed in $WINEPREFIX" || return 1
    # The stamp names what was set up, so that an older prefix gets what it lacks.
    talverin_wine_stamp="fonts${1:+ $1}"
    [ "$(cat "$WINEPREFIX/.talverin-prefix" 2>/dev/null)" = "$talverin_wine_stamp" ] && return 0
    # Debian's Wine leaves the Fonts folder empty: the dialogs' MS Sans Serif comes from fonts-wine.
    if [ -d /usr/share/wine/fonts ]; then
        cp -f /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/" ||
            talverin_wine_fail "cannot copy Wine's fonts into $WINEPREFIX" || return 1
    fi
    if [ "${1:-}" = bare ]; then
        # On a bare X server with no window manager Wine draws the caption and its close box itself.
        # With no window manager to answer, Wine need not wait for one to take each window either.
        for talverin_wine_setting in Decorated Managed; do
            "$talverin_wine_loader" reg add 'HKCU\Software\Wine\X11 Driver' /v "$talverin_wine_setting" \
                /t REG_SZ /d N /f </dev/null >/dev/null 2>&1 ||
                talverin_wine_fail "cannot set $talverin_wine_setting=N in $WINEPREFIX" || return 1
        done
    fi
    echo "$talverin_wine_stamp" >"$WINEPREFIX/.talverin-prefix"
}

# Neither fails, not even under set -e, when no server runs (wineserver -k then exits with 1).
talverin_wine_wait() {
    "$talverin_wine_server" -w </dev/null >/dev/null 2>&1 || :
}

talverin_wine_stop() {
    "$talverin_wine_server" -k </dev/null >/dev/null 2>&1 || :
    "$talverin_wine_server" -w </dev/null >/dev/null 2>&1 || :
}
