# Sourced by scripts/package and its tests: builds Telmora's MSI for one target.
#   telmora_msi ARCH VERSION STAGE OUT     ARCH x86 or x64; STAGE holds telmora.exe,
#                                          telmora-cli.exe and telmora.ico; OUT the .msi
# The log of wixl and msibuild goes to OUT.log, and is shown when a step fails.

telmora_packaging=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
telmora_upgrade_code=4EFFD278-CB25-4F14-A1F9-918151448AAC

# The ProductCode is named after the version and the target, so that one commit always
# makes the same product (only the package code and the MSI's timestamps change).
telmora_product_code() {  # VERSION ARCH
  python3 -c 'import sys, uuid
print(str(uuid.uuid5(uuid.UUID(sys.argv[1]), "Telmora " + sys.argv[2] + " " + sys.argv[3])).upper())' \
    "$telmora_upgrade_code" "$1" "$2"
}

telmora_msi() {
  local arch=$1 version=$2 stage=$3 out=$4 log=$4.log code
  code=$(telmora_product_code "$version" "$arch")
  rm -f "$out" "$log"
  # wixl takes its File sources relative to where it runs.
  if ! (cd "$stage" && wixl -a "$arch" -D Version="$version" -D Arch="$arch" \
      -D ProductCode="$code" -o "$out" "$telmora_packaging/telmora.wxs") >"$log" 2>&1 || [ ! -s "$out" ]; then
    echo "package: wixl failed for $arch:" >&2; cat "$log" >&2; return 1
  fi
  # What wixl 0.101 cannot say: the PATH entry (the Environment table and its two actions,
  # after the registry is written and before it is removed), and the other target's MSI of
  # the same version counting as an upgrade (the upgrade row's maximum taken inclusively:
  # 769 = migrate features, minimum and maximum inclusive; a key column, so the row is replaced).
  if ! { msibuild "$out" -i "$telmora_packaging/environment.idt" &&
      msibuild "$out" -q "INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('RemoveEnvironmentStrings', 3300)" &&
      msibuild "$out" -q "INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('WriteEnvironmentStrings', 5200)" &&
      msibuild "$out" -q "DELETE FROM Upgrade WHERE ActionProperty = 'WIX_UPGRADE_DETECTED'" &&
      msibuild "$out" -q "INSERT INTO Upgrade (UpgradeCode, VersionMax, Attributes, ActionProperty) VALUES ('{$telmora_upgrade_code}', '$version', 769, 'WIX_UPGRADE_DETECTED')"
    } >>"$log" 2>&1; then
    echo "package: msibuild failed for $arch:" >&2; cat "$log" >&2; return 1
  fi
  rm -f "$log"
}
