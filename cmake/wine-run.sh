#!/bin/sh
# Runs a Windows program under Wine, quietly, in the prefix named by
# WINEPREFIX (the build sets its own); the prefix is made on first use.
: "${WINEPREFIX:?WINEPREFIX must name this build's Wine prefix}"
export WINEPREFIX
export WINEDEBUG=-all
# No Mono or Gecko installers: nothing here needs .NET or HTML.
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    (
        flock 9
        if [ ! -f "$WINEPREFIX/system.reg" ]; then
            wineboot -i >/dev/null 2>&1
            wineserver -w
        fi
    ) 9>"$WINEPREFIX.lock"
fi
exec wine "$@"
