# Sourced by the scripts: a Wine prefix for this project and its server's lifetime.
# Wine's background services inherit the output of whoever starts the server, so the
# server is started and the prefix booted here, detached, before any test runs.

telmora_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml="}

# Whether this host executes 32-bit programs, found out once per run (or given by you as
# TELMORA_HOST_32BIT=yes|no) and exported, so that setup, CTest and the tests all see it.
# Every Wine command below goes through wine-host, which picks the loader that can run here.
telmora_wine_host=$telmora_root/scripts/lib/wine-host
if [ -n "${TELMORA_HOST_32BIT:-}" ]; then telmora_host_said="as TELMORA_HOST_32BIT says"
else telmora_host_said="found by executing a 32-bit program"; fi
TELMORA_HOST_32BIT=$("$telmora_wine_host" check) || exit 2
export TELMORA_HOST_32BIT
wine() { "$telmora_wine_host" wine "$@"; }
wineboot() { "$telmora_wine_host" wineboot "$@"; }
winepath() { "$telmora_wine_host" winepath "$@"; }
wineserver() { "$telmora_wine_host" wineserver "$@"; }

# The targets this host can run: i686 needs 32-bit processes.
telmora_runnable() {
  case $1 in
    i686) [ "$TELMORA_HOST_32BIT" = yes ] ;;
    *) return 0 ;;
  esac
}

# Creates the prefix once (15-20 s) and makes sure its server runs.
#   wine_prefix_up PREFIX [null|x11]
wine_prefix_up() {
  export WINEPREFIX=$1
  local driver=${2:-null} was=x11
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "wine: creating prefix $WINEPREFIX"
    mkdir -p "$WINEPREFIX"
  fi
  wineserver -p >/dev/null 2>&1 </dev/null
  if ! wineboot -i >/dev/null 2>&1 </dev/null; then
    echo "wine: wineboot could not set up $WINEPREFIX (this host runs 32-bit programs:" \
      "$TELMORA_HOST_32BIT, $telmora_host_said)" >&2
    return 1
  fi
  # Wine's own fonts (MS Sans Serif, Tahoma...), so text has its Windows metrics; this
  # Wine build does not look for them outside the prefix.
  if [ -d /usr/share/wine/fonts ] && [ ! -f "$WINEPREFIX/drive_c/windows/Fonts/ms_sans_serif.ttf" ]; then
    mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
    cp -n /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
  fi
  if wine reg query 'HKCU\Software\Wine\Drivers' /v Graphics 2>/dev/null </dev/null | grep -qw null; then
    was=null
  fi
  # Headless by default: Wine's null graphics driver needs no display at all.
  if [ "$driver" = null ]; then
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1 </dev/null
  else
    wine reg delete 'HKCU\Software\Wine\Drivers' /v Graphics /f >/dev/null 2>&1 </dev/null || true
  fi
  # The desktop process that booting started keeps the driver it began with: a new prefix
  # or a changed driver needs a fresh server, or windows cannot be created.
  if [ "$was" != "$driver" ]; then
    wineserver -k >/dev/null 2>&1 </dev/null || true
    wineserver -w >/dev/null 2>&1 </dev/null || true
    wineserver -p >/dev/null 2>&1 </dev/null
    wineboot >/dev/null 2>&1 </dev/null
  fi
}

# Keeps the prefix's desktop process up until the server stops (see desktop_keeper.cpp).
#   wine_desktop_keep EXE
wine_desktop_keep() {
  wine "$1" >/dev/null 2>&1 </dev/null &
  disown
}

# Stops this prefix's server (and with it every Wine process of the prefix).
wine_prefix_down() {
  [ -n "${WINEPREFIX:-}" ] && wineserver -k >/dev/null 2>&1 </dev/null || true
}

# A private X server for the tests that need real input (they open a Wine desktop of their
# own on it; everything else stays on the null driver). Takes the first free display from
# :90 to :99 and exports DISPLAY.
#   xvfb_up [WIDTHxHEIGHT]      (1024x768 by default)
xvfb_up() {
  local d i size=${1:-1024x768}
  for d in 90 91 92 93 94 95 96 97 98 99; do
    [ -e "/tmp/.X$d-lock" ] || [ -e "/tmp/.X11-unix/X$d" ] && continue
    Xvfb ":$d" -nolisten tcp -screen 0 "${size}x24" >/dev/null 2>&1 </dev/null &
    telmora_xvfb_pid=$!
    for i in $(seq 100); do
      kill -0 "$telmora_xvfb_pid" 2>/dev/null || break  # lost the display to someone else
      if xdpyinfo -display ":$d" >/dev/null 2>&1 && kill -0 "$telmora_xvfb_pid" 2>/dev/null; then
        export DISPLAY=":$d"
        return 0
      fi
      sleep 0.1
    done
    kill "$telmora_xvfb_pid" 2>/dev/null || true
    wait "$telmora_xvfb_pid" 2>/dev/null || true
    telmora_xvfb_pid=
  done
  echo "xvfb: no free display from :90 to :99" >&2
  return 1
}

# Runs a Windows program in a Wine desktop of the given size on the X server of DISPLAY (the
# headless driver's screen is 1024x768 and no larger); the program's output comes through.
#   in_desktop WIDTHxHEIGHT EXE [ARG...]
in_desktop() {
  local size=$1 exe=$2
  shift 2
  wine explorer "/desktop=telmora-$size,$size,x11" "$(winepath -w "$exe")" "$@"
}

# Stops the X server that xvfb_up started, by its process id.
xvfb_down() {
  if [ -n "${telmora_xvfb_pid:-}" ]; then
    kill "$telmora_xvfb_pid" 2>/dev/null || true
    wait "$telmora_xvfb_pid" 2>/dev/null || true
    telmora_xvfb_pid=
  fi
}
