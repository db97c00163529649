#!/bin/sh
# Runs a Windows program under Wine, quietly, in the prefix named by
# WINEPREFIX (the build sets its own); the prefix is made on first use, once
# even when several programs start together.
: "${WINEPREFIX:?WINEPREFIX must name this build's Wine prefix}"
export WINEPREFIX
export WINEDEBUG=-all
# No Mono or Gecko installers: nothing here needs .NET or HTML.
export WINEDLLOVERRIDES="mscoree,mshtml="
ready="$WINEPREFIX/.zemra-prefix-ready"
if [ ! -f "$ready" ]; then
    mkdir -p "$WINEPREFIX"
    (
        flock 9
        if [ ! -f "$ready" ]; then
            wineboot -i >/dev/null 2>&1 && touch "$ready"
        fi
    ) 9>"$WINEPREFIX/.zemra-prefix-lock"
fi
exec wine "$@"
