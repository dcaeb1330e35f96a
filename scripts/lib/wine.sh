# Sourced by the scripts: a Wine prefix for this project and its server's lifetime.
# Wine's background services inherit the output of whoever starts the server, so the
# server is started and the prefix booted here, detached, before any test runs.

telmora_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml="}

# Creates the prefix once (15-20 s) and makes sure its server runs.
#   wine_prefix_up PREFIX [null|x11]
wine_prefix_up() {
  export WINEPREFIX=$1
  local driver=${2:-null}
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "wine: creating prefix $WINEPREFIX"
    mkdir -p "$WINEPREFIX"
  fi
  wineserver -p >/dev/null 2>&1 </dev/null
  wineboot -i >/dev/null 2>&1 </dev/null
  # Wine's own fonts (MS Sans Serif, Tahoma...), so text has its Windows metrics; this
  # Wine build does not look for them outside the prefix.
  if [ -d /usr/share/wine/fonts ] && [ ! -f "$WINEPREFIX/drive_c/windows/Fonts/ms_sans_serif.ttf" ]; then
    mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
    cp -n /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
  fi
  # Headless by default: Wine's null graphics driver needs no display at all.
  if [ "$driver" = null ]; then
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1 </dev/null
  else
    wine reg delete 'HKCU\Software\Wine\Drivers' /v Graphics /f >/dev/null 2>&1 </dev/null || true
  fi
}

# Stops this prefix's server (and with it every Wine process of the prefix).
wine_prefix_down() {
  [ -n "${WINEPREFIX:-}" ] && wineserver -k >/dev/null 2>&1 </dev/null || true
}
