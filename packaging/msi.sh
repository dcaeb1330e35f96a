# Sourced by scripts/package and its tests: builds Telmora's MSI for one target.
#   telmora_msi ARCH VERSION STAGE OUT [HOMEPAGE]
#     ARCH x86 or x64; STAGE holds the files packaging/files ships in the MSI and telmora.ico;
#     OUT the .msi; HOMEPAGE, when given, is Programs and Features' "about" and help link.
# The log of wixl and msibuild goes to OUT.log, and is shown when a step fails.

telmora_packaging=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$telmora_packaging/files.sh"
telmora_upgrade_code=4EFFD278-CB25-4F14-A1F9-918151448AAC

telmora_msi() {
  local arch=$1 version=$2 stage=$3 out homepage=${5:-} facts code size key id ver
  out=$(realpath -m "$4")
  local log=$out.log fragment=$out.files.wxs
  rm -f "$out" "$log"
  # The files' fragment, and from the same files the ProductCode, the size and the versions.
  if ! facts=$(telmora_shipped msi | python3 "$telmora_packaging/msi_files.py" "$arch" "$version" \
      "$stage" "$telmora_upgrade_code" "$fragment" 2>"$log"); then
    echo "package: the $arch MSI's file list failed:" >&2; cat "$log" >&2; return 1
  fi
  code=$(sed -n 's/^product //p' <<<"$facts")
  size=$(sed -n 's/^size //p' <<<"$facts")
  # wixl takes its File sources relative to where it runs.
  if ! (cd "$stage" && wixl -a "$arch" -D Version="$version" -D Arch="$arch" -D ProductCode="$code" \
      -D Size="$size" -o "$out" "$telmora_packaging/telmora.wxs" "$fragment") >>"$log" 2>&1 || [ ! -s "$out" ]; then
    echo "package: wixl failed for $arch:" >&2; cat "$log" >&2; return 1
  fi
  # What wixl 0.101 cannot say:
  # - the PATH entry: the Environment table and its two actions, after the registry is
  #   written and before it is removed;
  # - a rebuilt MSI of the same version, and the other target's, counting as an upgrade: the
  #   upgrade row's maximum taken inclusively (769 = migrate features, minimum and maximum
  #   inclusive; a key column, so the row is replaced);
  # - the shortcut's key path under the root that follows ALLUSERS (-1; wixl writes 4);
  # - the install folder for Programs and Features, set right after costing (type 51);
  # - each program's file version, so that Windows Installer treats it as versioned.
  local -a sql=(
    "INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('RemoveEnvironmentStrings', 3300)"
    "INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('WriteEnvironmentStrings', 5200)"
    "DELETE FROM Upgrade WHERE ActionProperty = 'WIX_UPGRADE_DETECTED'"
    "INSERT INTO Upgrade (UpgradeCode, VersionMax, Attributes, ActionProperty) VALUES ('{$telmora_upgrade_code}', '$version', 769, 'WIX_UPGRADE_DETECTED')"
    "UPDATE Registry SET Root = -1 WHERE Component_ = 'StartMenuShortcut'"
    "UPDATE CustomAction SET Type = 51 WHERE Action = 'SetInstallLocation'"
    "UPDATE InstallExecuteSequence SET Sequence = 1001 WHERE Action = 'SetInstallLocation'"
  )
  while read -r key id ver; do
    [ "$key" = version ] && sql+=("UPDATE File SET Version = '$ver', Language = '1033' WHERE File = '$id'")
  done <<<"$facts"
  if [ -n "$homepage" ]; then
    sql+=("INSERT INTO Property (Property, Value) VALUES ('ARPURLINFOABOUT', '$homepage')"
          "INSERT INTO Property (Property, Value) VALUES ('ARPHELPLINK', '$homepage')")
  fi
  if ! msibuild "$out" -i "$telmora_packaging/environment.idt" >>"$log" 2>&1; then
    echo "package: msibuild failed for $arch:" >&2; cat "$log" >&2; return 1
  fi
  local q
  for q in "${sql[@]}"; do
    if ! msibuild "$out" -q "$q" >>"$log" 2>&1; then
      echo "package: msibuild failed for $arch ($q):" >&2; cat "$log" >&2; return 1
    fi
  done
  rm -f "$log" "$fragment"
}

# telmora_msi_product_code MSI: the ProductCode an MSI carries.
telmora_msi_product_code() {
  msiinfo export "$1" Property | tr -d '\r' | sed -n 's/^ProductCode\t//p'
}
