# Sourced by the scripts: installs what is missing, then configures and builds targets.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/wine.sh"

# telmora_build TARGET...   (i686, x86_64)
telmora_build() {
  bash "$telmora_root/scripts/setup"
  local t
  for t in "$@"; do
    bash "$telmora_root/scripts/lib/deps.sh" "$t"
    (cd "$telmora_root" && cmake --preset "$t" >/dev/null && cmake --build --preset "$t")
  done
}
