#!/usr/bin/env python3
"""Checks the winget and Scoop manifests in DIST against the files beside them:

    check_manifests.py DIST VERSION URL [--homepage URL] [--next VERSION --web PREFIX=DIR...]

They must parse (YAML, JSON), pass the published schemas kept in packaging/schemas (winget
1.12.0, Scoop's), and every hash, URL and ProductCode must be that of the file it names.
winget-cli's own rules beyond the schema are checked as it applies them: the schema header,
no Scope on portable installers, ProductCode and Apps and Features entries only on installer
types that have them, no duplicate installers; and its choice of the default installer for
the default, user and machine scopes on a 64-bit machine must be the MSI, the zip, the MSI.
With --next, Scoop's autoupdate is played for that version as Scoop computes it: URLs from
the manifest's templates, hashes from the sums file they name, files read from the folders
that --web maps URLs to. Prints each fault; exits 1 on any."""

import argparse
import hashlib
import json
import os
import re
import subprocess
import sys
import zipfile

import jsonschema
import yaml

SCHEMAS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "schemas")

IDENTIFIER = "Vornak.Telmora"
MANIFEST_VERSION = "1.12.0"
GUID_PATTERN = r"^\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\}$"
URL_PATTERN = r"^([Hh][Tt][Tt][Pp][Ss]?)://.+$"
# winget reads every scalar as a string but these (ManifestSchemaValidation.cpp's list).
YAML_INTS = {"InstallerSuccessCodes", "InstallerReturnCode"}
YAML_BOOLS = {"InstallerAbortsTerminal", "InstallLocationRequired", "RequireExplicitUpgrade",
              "DisplayInstallWarnings", "DownloadCommandProhibited", "ArchiveBinariesDependOnPath"}
# Installer types, as winget-cli's ManifestCommon.cpp groups them.
USES_PRODUCT_CODE = {"exe", "inno", "msi", "nullsoft", "wix", "burn", "portable"}
IGNORES_SCOPE = {"font", "portable", "msix", "msstore"}
TYPE_PREFERENCE = ["msstore", "msix", "msi", "wix", "burn", "nullsoft", "inno", "exe", "portable"]

faults = []


def fault(text):
    faults.append(text)
    print("manifests: " + text)


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def msi_property(path, name):
    table = subprocess.run(["msiinfo", "export", path, "Property"], check=True,
                           capture_output=True, text=True).stdout
    return dict(line.split("\t", 1) for line in table.splitlines() if "\t" in line).get(name)


def file_of(url, base, dist, where):
    """The file in DIST that URL names; a fault when it is not BASE/FILE of a file there."""
    if not re.match(URL_PATTERN, url or ""):
        fault(f"{where}: '{url}' is no http(s) URL")
        return None
    if not url.startswith(base + "/") or "/" in url[len(base) + 1:]:
        fault(f"{where}: '{url}' is not {base}/FILE")
        return None
    path = os.path.join(dist, url[len(base) + 1:])
    if not os.path.isfile(path):
        fault(f"{where}: {url} names no file of the release")
        return None
    return path


def load_json(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def as_winget_reads(node, key=None):
    """YAML read as winget reads it: strings, but for its few integer and boolean fields."""
    if isinstance(node, dict):
        return {k: as_winget_reads(v, k) for k, v in node.items()}
    if isinstance(node, list):
        return [as_winget_reads(v, key) for v in node]
    if key in YAML_INTS and re.fullmatch(r"-?\d+", node or ""):
        return int(node)
    if key in YAML_BOOLS and (node or "").lower() in ("true", "false"):
        return node.lower() == "true"
    return node


def check_header(name, text, doc):
    """The schema header winget-cli's validation wants: its type and version those of the
    manifest, its URL the schema's $id."""
    first = text.split("\n", 1)[0]
    m = re.fullmatch(r"#\s*yaml-language-server:\s*\$schema=(\S+)\s*", first)
    if not m:
        fault(f"winget/{name}: SchemaHeaderNotFound: the first line is not '# yaml-language-server: $schema=URL'")
        return
    url = m.group(1)
    parts = re.search(r"winget-manifest\.(\w+)\.([\d.]+)\.schema\.json$", url)
    if not parts:
        fault(f"winget/{name}: SchemaHeaderUrlPatternMismatch: {url}")
        return
    if parts.group(1).lower() != str(doc.get("ManifestType", "")).lower():
        fault(f"winget/{name}: SchemaHeaderManifestTypeMismatch: {parts.group(1)}")
    if parts.group(2) != doc.get("ManifestVersion"):
        fault(f"winget/{name}: SchemaHeaderManifestVersionMismatch: {parts.group(2)}")
    kind = doc.get("ManifestType", "")
    schema = os.path.join(SCHEMAS, f"winget-{MANIFEST_VERSION}", f"manifest.{kind}.{MANIFEST_VERSION}.json")
    if os.path.exists(schema) and load_json(schema)["$id"].lower() != url.lower():
        fault(f"winget/{name}: SchemaHeaderUrlPatternMismatch: {url} is not the schema's $id")


def merged_installers(manifest):
    """The installers as winget sees them: each takes the manifest's root-level installer
    fields that it does not set itself."""
    schema = load_json(os.path.join(SCHEMAS, f"winget-{MANIFEST_VERSION}", f"manifest.installer.{MANIFEST_VERSION}.json"))
    fields = set(schema["definitions"]["Installer"]["properties"])
    root = {k: v for k, v in manifest.items() if k in fields}
    return [{**root, **inst} for inst in manifest.get("Installers") or [] if isinstance(inst, dict)]


def effective_type(inst):
    base = str(inst.get("InstallerType", "")).lower()
    return str(inst.get("NestedInstallerType", "")).lower() if base == "zip" else base


def winget_rules(installers):
    """winget-cli's ManifestValidation.cpp rules that apply to these installers."""
    keys = []
    for i, inst in enumerate(installers):
        kind, base = effective_type(inst), str(inst.get("InstallerType", "")).lower()
        if kind == "portable" and "Scope" in inst:
            fault(f"installer {i}: ScopeNotSupported: Scope is not supported for InstallerType portable")
        if inst.get("ProductCode") and kind not in USES_PRODUCT_CODE:
            fault(f"installer {i}: InstallerTypeDoesNotSupportProductCode ({kind})")
        if inst.get("AppsAndFeaturesEntries") and kind not in USES_PRODUCT_CODE:
            fault(f"installer {i}: InstallerTypeDoesNotWriteAppsAndFeaturesEntry ({kind})")
        if kind == "portable" and len(inst.get("AppsAndFeaturesEntries") or []) > 1:
            fault(f"installer {i}: ExceededAppsAndFeaturesEntryLimit")
        aliases = [str(n.get("PortableCommandAlias", "")).lower() for n in inst.get("NestedInstallerFiles") or []]
        paths = [str(n.get("RelativeFilePath", "")).lower() for n in inst.get("NestedInstallerFiles") or []]
        if len(set(paths)) != len(paths):
            fault(f"installer {i}: DuplicateRelativeFilePath")
        if len(set(a for a in aliases if a)) != len([a for a in aliases if a]):
            fault(f"installer {i}: DuplicatePortableCommandAlias")
        # One installer per type (the nested one for a zip), architecture, locale and scope;
        # an installer without Scope is the same as one of any scope.
        key = (base, kind if base == "zip" else "", inst.get("Architecture"), inst.get("InstallerLocale", ""))
        for j, (other, scope) in enumerate(keys):
            if other == key and (scope is None or inst.get("Scope") is None or scope == inst.get("Scope")):
                fault(f"installer {i}: DuplicateInstallerEntry (the same as installer {j})")
                break
        keys.append((key, inst.get("Scope")))


def choose_installer(installers, requirement=None, machine="x64", preference="user"):
    """winget's ManifestComparator on a machine of architecture MACHINE, with no settings
    changed: the scope preference user, the default installer type order. Returns the index
    of the installer it takes, or None."""
    allowed = {"x64": ["x64", "x86", "neutral"], "x86": ["x86", "neutral"]}[machine]

    def applicable(inst):
        if inst.get("Architecture") not in allowed:
            return False
        return (requirement is None or inst.get("Scope") == requirement
                or effective_type(inst) in IGNORES_SCOPE)

    def scope(a, b):
        if a.get("Scope") == preference and b.get("Scope") != preference:
            return "weak" if b.get("Scope") is None else "strong"
        return None

    def arch(a, b):
        ra, rb = (len(allowed) - allowed.index(x.get("Architecture")) for x in (a, b))
        if ra > rb:
            return "strong" if a.get("Architecture") == machine else "weak"
        return None

    def kind(a, b):
        for t in TYPE_PREFERENCE:
            ha = t in (effective_type(a), str(a.get("InstallerType", "")).lower())
            hb = t in (effective_type(b), str(b.get("InstallerType", "")).lower())
            if ha and hb:
                return None
            if ha != hb:
                return "weak" if ha else None
        return None

    def better(a, b):
        weak = None
        for compare in (scope, arch, kind):  # the locale comparator sees no locales here
            forward, reverse = compare(a, b), compare(b, a)
            if forward == "strong":
                return True
            if reverse == "strong":
                return False
            if weak is None and (forward or reverse):
                weak = forward is not None
        return bool(weak)

    best = None
    for i, inst in enumerate(installers):
        if applicable(inst) and (best is None or better(inst, installers[best])):
            best = i
    return best


def check_choice(installers):
    for requirement, want in [(None, "msi"), ("user", "zip"), ("machine", "msi")]:
        i = choose_installer(installers, requirement)
        got = None if i is None else (installers[i].get("InstallerType"), installers[i].get("Architecture"))
        if got != (want, "x64"):
            fault(f"winget's choice for scope {requirement or 'default'} on x64 is {got}, not the x64 {want}")


def check_winget(dist, version, base, homepage, release_date):
    docs = {}
    for kind, name in [("version", f"{IDENTIFIER}.yaml"),
                       ("installer", f"{IDENTIFIER}.installer.yaml"),
                       ("defaultLocale", f"{IDENTIFIER}.locale.en-US.yaml")]:
        path = os.path.join(dist, "winget", name)
        try:
            with open(path, encoding="utf-8") as f:
                text = f.read()
            doc = as_winget_reads(yaml.load(text, Loader=yaml.BaseLoader))
        except (OSError, yaml.YAMLError) as e:
            fault(f"winget/{name}: {e}")
            continue
        if not isinstance(doc, dict):
            fault(f"winget/{name}: not a mapping")
            continue
        docs[kind] = doc
        check_header(name, text, doc)
        schema = load_json(os.path.join(SCHEMAS, f"winget-{MANIFEST_VERSION}", f"manifest.{kind}.{MANIFEST_VERSION}.json"))
        for e in jsonschema.Draft7Validator(schema).iter_errors(doc):
            fault(f"winget/{name}: schema: {'/'.join(map(str, e.absolute_path)) or '(top)'}: {e.message}")
        expect = {"ManifestType": kind, "ManifestVersion": MANIFEST_VERSION,
                  "PackageIdentifier": IDENTIFIER, "PackageVersion": version}
        for key, value in expect.items():
            if doc.get(key) != value:
                fault(f"winget/{name}: {key} is {doc.get(key)!r}, not {value!r}")

    locale = docs.get("defaultLocale", {})
    for key, value in {"PackageLocale": "en-US", "Publisher": "Vornak Softwares",
                       "PackageName": "Telmora", "License": "MIT", "Moniker": "telmora"}.items():
        if locale and locale.get(key) != value:
            fault(f"defaultLocale: {key} is {locale.get(key)!r}, not {value!r}")
    if locale and not (locale.get("Description") and locale.get("Tags")):
        fault("defaultLocale: Description or Tags missing")
    if docs.get("version", {}).get("DefaultLocale") != "en-US":
        fault("version: DefaultLocale is not en-US")

    if locale and homepage is not None:
        for key in ("PublisherUrl", "PackageUrl"):
            if locale.get(key) != homepage:
                fault(f"defaultLocale: {key} is {locale.get(key)!r}, not {homepage!r}")
    if locale:
        file_of(locale.get("LicenseUrl"), base, dist, "defaultLocale LicenseUrl")

    manifest = docs.get("installer", {})
    if manifest:
        if manifest.get("Commands") != ["telmora", "telmora-cli"]:
            fault(f"installer: Commands are {manifest.get('Commands')!r}")
        if release_date is not None and manifest.get("ReleaseDate") != release_date:
            fault(f"installer: ReleaseDate is {manifest.get('ReleaseDate')!r}, not the commit's {release_date}")
    installers = merged_installers(manifest)
    winget_rules(installers)
    check_choice(installers)

    seen = set()
    for i, inst in enumerate(installers):
        where = f"installer {i}"
        kind = inst.get("InstallerType")
        seen.add((inst.get("Architecture"), kind))
        path = file_of(inst.get("InstallerUrl"), base, dist, where)
        if path and str(inst.get("InstallerSha256", "")).lower() != sha256(path):
            fault(f"{where}: InstallerSha256 is not that of {os.path.basename(path)}")
        expected_name = f"telmora-{version}-{inst.get('Architecture')}.{kind}"
        if path and os.path.basename(path) != expected_name:
            fault(f"{where}: {os.path.basename(path)} is not the {kind} of its architecture")
        if kind == "msi":
            if inst.get("Scope") != "machine" or inst.get("UpgradeBehavior") != "install":
                fault(f"{where}: an MSI is Scope machine, UpgradeBehavior install")
            code = inst.get("ProductCode")
            if not re.match(GUID_PATTERN, str(code)):
                fault(f"{where}: ProductCode {code!r} is no braced GUID")
            if path and code != msi_property(path, "ProductCode"):
                fault(f"{where}: ProductCode is not that of {os.path.basename(path)}")
            entries = inst.get("AppsAndFeaturesEntries") or []
            if len(entries) != 1:
                fault(f"{where}: one AppsAndFeaturesEntries entry expected")
            for entry in entries:
                want = {"DisplayName": "Telmora", "Publisher": "Vornak Softwares",
                        "DisplayVersion": version, "ProductCode": code,
                        "UpgradeCode": path and msi_property(path, "UpgradeCode")}
                for key, value in want.items():
                    if entry.get(key) != value:
                        fault(f"{where}: AppsAndFeaturesEntries {key} is {entry.get(key)!r}, not {value!r}")
        elif kind == "zip":
            if inst.get("NestedInstallerType") != "portable" or "Scope" in inst:
                fault(f"{where}: a zip is NestedInstallerType portable, without Scope")
            nested = {n.get("RelativeFilePath"): n.get("PortableCommandAlias")
                      for n in inst.get("NestedInstallerFiles") or []}
            if nested != {"telmora.exe": "telmora", "telmora-cli.exe": "telmora-cli"}:
                fault(f"{where}: NestedInstallerFiles are {nested}")
            if path:
                names = set(zipfile.ZipFile(path).namelist())
                for name in nested:
                    if name not in names:
                        fault(f"{where}: {name} is not in {os.path.basename(path)}")
        else:
            fault(f"{where}: InstallerType {kind!r}")
    want = {(a, k) for a in ("x86", "x64") for k in ("msi", "zip")}
    if seen != want:
        fault(f"installer: installers {sorted(map(str, seen))}, not one msi and one zip per x86 and x64")


def scoop_substitutions(version):
    """Scoop's version variables (autoupdate.ps1's Get-VersionSubstitution)."""
    first = version.split("-")[0].split(".")
    subs = {"$version": version, "$dotVersion": re.sub(r"[._-]", ".", version),
            "$underscoreVersion": re.sub(r"[._-]", "_", version),
            "$dashVersion": re.sub(r"[._-]", "-", version), "$cleanVersion": re.sub(r"[._-]", "", version),
            "$majorVersion": first[0], "$minorVersion": (first[1:2] or [""])[0],
            "$patchVersion": (first[2:3] or [""])[0], "$buildVersion": (first[3:4] or [""])[0],
            "$preReleaseVersion": version.split("-")[-1]}
    m = re.search(r"(\d+\.\d+(?:\.\d+)?)(.*)", version)
    if m:
        subs.update({"$matchHead": m.group(1), "$matchTail": m.group(2)})
    return subs


def substitute(text, subs, escape=False):
    # Longest names first, so that no name is replaced inside a longer one.
    for name in sorted(subs, key=len, reverse=True):
        text = text.replace(name, re.escape(subs[name]) if escape else subs[name])
    return text


def fetch(url, web):
    """The bytes that URL serves, from the folders --web maps URL prefixes to; None if none."""
    for prefix, folder in web:
        if url.startswith(prefix + "/"):
            path = os.path.join(folder, url[len(prefix) + 1:])
            if os.path.isfile(path):
                with open(path, "rb") as f:
                    return f.read()
    return None


def hash_from_text(text, basename, regex=""):
    """A hash from a sums file as Scoop's find_hash_in_textfile finds it."""
    found = None
    if not regex:
        regex = r"^\s*([a-fA-F0-9]+)\s*$"
    m = re.search(regex, text)
    if m:
        found = re.sub(r"\s", "", m.group(1))
    if not found:
        by_name = substitute(r"([a-fA-F0-9]{32,128})[\x20\t]+.*$basename(?:\s|$)|$basename[\x20\t]+.*?([a-fA-F0-9]{32,128})",
                             {"$basename": basename}, escape=True)
        m = re.search(by_name, text)
        if m:
            found = m.group(1) or m.group(2)
    return found.lower() if found else None


def simulate_autoupdate(doc, next_version, web):
    """Scoop's autoupdate for NEXT_VERSION: each architecture's URL from its template, its
    hash from the file the hash template names there; both must be the next release's."""
    auto = doc.get("autoupdate") or {}
    subs = scoop_substitutions(next_version)
    for name, entry in (auto.get("architecture") or {}).items():
        url = substitute(entry.get("url", ""), subs)
        suffix = {"64bit": "x64", "32bit": "x86"}.get(name, name)
        if os.path.basename(url) != f"telmora-{next_version}-{suffix}.zip":
            fault(f"scoop autoupdate {name}: {next_version} makes {url}, not that version's zip")
        data = fetch(url, web)
        if data is None:
            fault(f"scoop autoupdate {name}: {next_version} makes {url}, which the {next_version} release does not serve")
            continue
        config = entry.get("hash") or auto.get("hash") or {}
        basename = os.path.basename(url)
        hash_subs = {**subs, "$url": url, "$baseurl": url.rsplit("/", 1)[0], "$basename": basename,
                     "$urlNoExt": url.rsplit(".", 1)[0], "$basenameNoExt": basename.rsplit(".", 1)[0]}
        sums_url = substitute(config.get("url", ""), hash_subs)
        sums = fetch(sums_url, web)
        if sums is None:
            fault(f"scoop autoupdate {name}: the hash file {sums_url} is not the {next_version} release's")
            continue
        found = hash_from_text(sums.decode("utf-8", "replace"), basename, config.get("regex", ""))
        if found != hashlib.sha256(data).hexdigest():
            fault(f"scoop autoupdate {name}: {sums_url} gives {found} for {basename}, not its hash")
        print(f"scoop autoupdate {name} {next_version}: {url} {found}")


def check_scoop(dist, version, base, homepage, latest, next_version, web):
    path = os.path.join(dist, "scoop", "telmora.json")
    try:
        with open(path, encoding="utf-8") as f:
            doc = json.load(f)
    except (OSError, ValueError) as e:
        fault(f"scoop/telmora.json: {e}")
        return
    schema = load_json(os.path.join(SCHEMAS, "scoop", "schema.json"))
    for e in jsonschema.Draft7Validator(schema).iter_errors(doc):
        fault(f"scoop/telmora.json: schema: {'/'.join(map(str, e.absolute_path)) or '(top)'}: {e.message}")
    if homepage is not None and doc.get("homepage") != homepage:
        fault(f"scoop: homepage is {doc.get('homepage')!r}, not {homepage!r}")
    if doc.get("version") != version or not re.match(r"^[\w\-.+_]+$", str(doc.get("version"))):
        fault(f"scoop: version is {doc.get('version')!r}")
    if doc.get("license") != "MIT" or not doc.get("description"):
        fault("scoop: license MIT and a description expected")
    arch = doc.get("architecture") or {}
    if set(arch) != {"32bit", "64bit"}:
        fault(f"scoop: architecture has {sorted(arch)}")
    for name, suffix in [("32bit", "x86"), ("64bit", "x64")]:
        entry = arch.get(name) or {}
        zpath = file_of(entry.get("url"), base, dist, f"scoop {name}")
        if zpath and os.path.basename(zpath) != f"telmora-{version}-{suffix}.zip":
            fault(f"scoop {name}: {entry.get('url')} is not the {suffix} zip")
        if zpath and str(entry.get("hash", "")).lower().removeprefix("sha256:") != sha256(zpath):
            fault(f"scoop {name}: hash is not that of {os.path.basename(zpath)}")
        if zpath:
            names = set(zipfile.ZipFile(zpath).namelist())
            if doc.get("bin") not in names:
                fault(f"scoop: bin {doc.get('bin')!r} is not in {os.path.basename(zpath)}")
            for target, *_ in doc.get("shortcuts") or []:
                if target not in names:
                    fault(f"scoop: shortcut target {target!r} is not in {os.path.basename(zpath)}")
        # Played for this version, the autoupdate template names this release's zip.
        auto = ((doc.get("autoupdate") or {}).get("architecture") or {}).get(name) or {}
        if substitute(auto.get("url", ""), scoop_substitutions(version)) != entry.get("url"):
            fault(f"scoop: autoupdate {name} url {auto.get('url')!r} does not make {entry.get('url')!r} for {version}")
    if doc.get("bin") != "telmora-cli.exe":
        fault(f"scoop: bin is {doc.get('bin')!r}")
    if doc.get("shortcuts") != [["telmora.exe", "Telmora"]]:
        fault(f"scoop: shortcuts are {doc.get('shortcuts')!r}")
    checkver = doc.get("checkver") or {}
    if latest is not None and checkver.get("url") != latest:
        fault(f"scoop: checkver reads {checkver.get('url')!r}, not {latest!r}")
    if not re.search(checkver.get("regex", "(?!)"), f"telmora-{version}-x64.zip"):
        fault("scoop: checkver's regex does not find the version in the zip's name")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("dist")
    parser.add_argument("version")
    parser.add_argument("url")
    parser.add_argument("--homepage")
    parser.add_argument("--latest", help="the page checkver must read")
    parser.add_argument("--date", help="the release date winget must show")
    parser.add_argument("--next", help="a version to play Scoop's autoupdate for")
    parser.add_argument("--web", action="append", default=[], help="PREFIX=FOLDER: what URLs under PREFIX serve")
    args = parser.parse_args()
    web = [tuple(w.split("=", 1)) for w in args.web]
    base = args.url.rstrip("/")
    check_winget(args.dist, args.version, base, args.homepage, args.date)
    check_scoop(args.dist, args.version, base, args.homepage, args.latest, args.next, web)
    if args.next:
        try:
            simulate_autoupdate(load_json(os.path.join(args.dist, "scoop", "telmora.json")), args.next, web)
        except (OSError, ValueError) as e:
            fault(f"scoop autoupdate: {e}")
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
