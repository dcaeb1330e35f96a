# Sourced by scripts/package, packaging/msi.sh and the packaging tests: the files a release
# ships, from packaging/files.
telmora_files_list=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/files

# telmora_shipped PACKAGE: the lines of the list whose packages include PACKAGE (zip, msi, or
# any), comments and blank lines left out: NAME SOURCE FLAGS...
telmora_shipped() {
  sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$telmora_files_list" |
    awk -v want="$1" '{ for (i = 3; i <= NF; i++) if (want == "any" || $i == want) { print; next } }'
}

# telmora_stage TARGET ROOT DIR: copies every shipped file of TARGET (i686, x86_64) into DIR,
# the build's from ROOT/build/TARGET, the others from ROOT.
telmora_stage() {
  local target=$1 root=$2 dir=$3 name source rest
  mkdir -p "$dir"
  while read -r name source rest; do
    case $source in
      build/*) cp "$root/build/$target/${source#build/}" "$dir/$name" ;;
      *) cp "$root/$source" "$dir/$name" ;;
    esac || return 1
  done < <(telmora_shipped any)
}
