#!/usr/bin/env python3
"""Checks the winget and Scoop manifests in DIST against the files beside them:

    check_manifests.py DIST VERSION URL

They must parse (YAML, JSON), carry what the published schemas require (the lists below
are those schemas' "required" and patterns, ManifestVersion 1.12.0), and every hash, URL
and ProductCode must be that of the file it names. Prints each fault; exits 1 on any."""

import hashlib
import json
import os
import re
import subprocess
import sys
import zipfile

import yaml

IDENTIFIER = "Vornak.Telmora"
# The schemas' required properties, per manifest type, and per installer.
REQUIRED = {
    "version": ["PackageIdentifier", "PackageVersion", "DefaultLocale", "ManifestType",
                "ManifestVersion"],
    "installer": ["PackageIdentifier", "PackageVersion", "Installers", "ManifestType",
                  "ManifestVersion"],
    "defaultLocale": ["PackageIdentifier", "PackageVersion", "PackageLocale", "Publisher",
                      "PackageName", "License", "ShortDescription", "ManifestType",
                      "ManifestVersion"],
}
INSTALLER_REQUIRED = ["Architecture", "InstallerUrl", "InstallerSha256"]
IDENTIFIER_PATTERN = r'^[^\.\s\\/:\*\?"<>\|\x01-\x1f]{1,32}(\.[^\.\s\\/:\*\?"<>\|\x01-\x1f]{1,32}){1,7}$'
SHA_PATTERN = r"^[A-Fa-f0-9]{64}$"
URL_PATTERN = r"^([Hh][Tt][Tt][Pp][Ss]?)://.+$"
GUID_PATTERN = r"^\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\}$"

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


def check_winget(dist, version, base):
    docs = {}
    for kind, name in [("version", f"{IDENTIFIER}.yaml"),
                       ("installer", f"{IDENTIFIER}.installer.yaml"),
                       ("defaultLocale", f"{IDENTIFIER}.locale.en-US.yaml")]:
        path = os.path.join(dist, "winget", name)
        try:
            with open(path, encoding="utf-8") as f:
                doc = yaml.safe_load(f)
        except (OSError, yaml.YAMLError) as e:
            fault(f"winget/{name}: {e}")
            continue
        if not isinstance(doc, dict):
            fault(f"winget/{name}: not a mapping")
            continue
        docs[kind] = doc
        for key in REQUIRED[kind]:
            if doc.get(key) in (None, "", []):
                fault(f"winget/{name}: {key} is missing")
        expect = {"ManifestType": kind, "ManifestVersion": "1.12.0",
                  "PackageIdentifier": IDENTIFIER, "PackageVersion": version}
        for key, value in expect.items():
            if doc.get(key) != value:
                fault(f"winget/{name}: {key} is {doc.get(key)!r}, not {value!r}")
        if not re.match(IDENTIFIER_PATTERN, str(doc.get("PackageIdentifier", ""))):
            fault(f"winget/{name}: PackageIdentifier does not match the schema's pattern")

    locale = docs.get("defaultLocale", {})
    for key, value in {"PackageLocale": "en-US", "Publisher": "Vornak Softwares",
                       "PackageName": "Telmora", "License": "MIT", "Moniker": "telmora"}.items():
        if locale and locale.get(key) != value:
            fault(f"defaultLocale: {key} is {locale.get(key)!r}, not {value!r}")
    if locale and not (locale.get("Description") and locale.get("Tags")):
        fault("defaultLocale: Description or Tags missing")
    if docs.get("version", {}).get("DefaultLocale") != "en-US":
        fault("version: DefaultLocale is not en-US")

    seen = set()
    for i, inst in enumerate(docs.get("installer", {}).get("Installers") or []):
        where = f"installer {i}"
        for key in INSTALLER_REQUIRED:
            if not inst.get(key):
                fault(f"{where}: {key} is missing")
        kind = inst.get("InstallerType")
        seen.add((inst.get("Architecture"), kind))
        path = file_of(inst.get("InstallerUrl"), base, dist, where)
        if not re.match(SHA_PATTERN, str(inst.get("InstallerSha256", ""))):
            fault(f"{where}: InstallerSha256 does not match the schema's pattern")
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
            if inst.get("NestedInstallerType") != "portable" or inst.get("Scope") != "user":
                fault(f"{where}: a zip is NestedInstallerType portable, Scope user")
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


def check_scoop(dist, version, base):
    path = os.path.join(dist, "scoop", "telmora.json")
    try:
        with open(path, encoding="utf-8") as f:
            doc = json.load(f)
    except (OSError, ValueError) as e:
        fault(f"scoop/telmora.json: {e}")
        return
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
        auto = ((doc.get("autoupdate") or {}).get("architecture") or {}).get(name) or {}
        if auto.get("url") != f"{base}/telmora-$version-{suffix}.zip":
            fault(f"scoop: autoupdate {name} url is {auto.get('url')!r}")
    if doc.get("bin") != "telmora-cli.exe":
        fault(f"scoop: bin is {doc.get('bin')!r}")
    if doc.get("shortcuts") != [["telmora.exe", "Telmora"]]:
        fault(f"scoop: shortcuts are {doc.get('shortcuts')!r}")
    checkver = doc.get("checkver") or {}
    if not str(checkver.get("url", "")).startswith(base + "/"):
        fault("scoop: checkver is not on the release URL")
    elif not re.search(checkver.get("regex", "(?!)"), f"telmora-{version}-x64.zip"):
        fault("scoop: checkver's regex does not find the version in the zip's name")


def main():
    dist, version, base = sys.argv[1], sys.argv[2], sys.argv[3].rstrip("/")
    check_winget(dist, version, base)
    check_scoop(dist, version, base)
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
