#!/usr/bin/env python3
"""Writes the winget manifests (three-file form) and the Scoop manifest of one release
from the zips and MSIs already in DIST, and prints the files it wrote, relative to DIST.

    manifests.py --version X.Y.Z --url BASE --homepage URL --latest URL --date YYYY-MM-DD --dist DIST

BASE is the folder URL where the release's files will be published; when one of its folders
is the version (v1.2.3 or 1.2.3), Scoop's autoupdate puts $version there. LATEST is the page
that Scoop's checkver reads for the latest version; DATE the release's (the commit's) date."""

import argparse
import hashlib
import json
import os
import re
import subprocess
import sys

import yaml

IDENTIFIER = "Vornak.Telmora"
MANIFEST_VERSION = "1.12.0"
PUBLISHER = "Vornak Softwares"
NAME = "Telmora"
SHORT = "Defines the short commands that the Windows Run dialog (Win+R) accepts."
LONG = (
    "Telmora keeps the commands of the Windows Run dialog: each one a name under the "
    "registry's App Paths key that starts a program wherever it lives, without touching PATH. "
    "A small window lists, defines and removes them; telmora-cli does the same from scripts, "
    "with per-user commands, checks for missing programs, and .reg export and import."
)
TAGS = ["run-dialog", "app-paths", "launcher", "registry", "command-line"]
# (winget and file-name architecture, Scoop's name for it)
ARCHES = [("x86", "32bit"), ("x64", "64bit")]


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 16), b""):
            digest.update(block)
    return digest.hexdigest()


def msi_property(path, name):
    """A value of the MSI's Property table, as msitools exports it."""
    table = subprocess.run(["msiinfo", "export", path, "Property"], check=True,
                           capture_output=True, text=True).stdout
    for line in table.splitlines():
        key, _, value = line.partition("\t")
        if key == name:
            return value
    sys.exit(f"manifests: {os.path.basename(path)} has no {name}")


def write(dist, relative, text):
    path = os.path.join(dist, relative)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    print(relative)


def dump_yaml(kind, data):
    # winget's own validation wants this header on every file.
    header = f"# yaml-language-server: $schema=https://aka.ms/winget-manifest.{kind}.{MANIFEST_VERSION}.schema.json\n"
    return header + yaml.safe_dump(data, sort_keys=False, allow_unicode=True, width=100)


def versioned(url, version):
    """URL with its version folder (v1.2.3 or 1.2.3) written as Scoop's $version."""
    return re.sub(r"/(v?)" + re.escape(version) + r"(?=/|$)", r"/\1$version", url)


def winget(version, url, homepage, date, dist):
    head = {"PackageIdentifier": IDENTIFIER, "PackageVersion": version}
    tail = {"ManifestVersion": MANIFEST_VERSION}
    installers = []
    for arch, _ in ARCHES:
        msi = f"telmora-{version}-{arch}.msi"
        product = msi_property(os.path.join(dist, msi), "ProductCode")
        installers.append({
            "Architecture": arch,
            "InstallerType": "msi",
            "Scope": "machine",
            "InstallerUrl": f"{url}/{msi}",
            "InstallerSha256": sha256(os.path.join(dist, msi)).upper(),
            "ProductCode": product,
            "UpgradeBehavior": "install",
            "AppsAndFeaturesEntries": [{
                "DisplayName": NAME,
                "Publisher": PUBLISHER,
                "DisplayVersion": version,
                "ProductCode": product,
                "UpgradeCode": msi_property(os.path.join(dist, msi), "UpgradeCode"),
            }],
        })
        archive = f"telmora-{version}-{arch}.zip"
        installers.append({
            "Architecture": arch,
            "InstallerType": "zip",
            "NestedInstallerType": "portable",
            "NestedInstallerFiles": [
                {"RelativeFilePath": "telmora.exe", "PortableCommandAlias": "telmora"},
                {"RelativeFilePath": "telmora-cli.exe", "PortableCommandAlias": "telmora-cli"},
            ],
            # No Scope: winget ignores it on portable installers (and warns), and a zip with
            # Scope user would win over the MSI for every scope. Without it the MSI is the
            # default and --scope user takes the zip.
            "InstallerUrl": f"{url}/{archive}",
            "InstallerSha256": sha256(os.path.join(dist, archive)).upper(),
        })
    write(dist, f"winget/{IDENTIFIER}.yaml", dump_yaml("version",
        {**head, "DefaultLocale": "en-US", "ManifestType": "version", **tail}))
    write(dist, f"winget/{IDENTIFIER}.installer.yaml", dump_yaml("installer", {
        **head,
        "Commands": ["telmora", "telmora-cli"],
        "ReleaseDate": date,
        "Installers": installers,
        "ManifestType": "installer",
        **tail,
    }))
    write(dist, f"winget/{IDENTIFIER}.locale.en-US.yaml", dump_yaml("defaultLocale", {
        **head,
        "PackageLocale": "en-US",
        "Publisher": PUBLISHER,
        "PublisherUrl": homepage,
        "PackageName": NAME,
        "PackageUrl": homepage,
        "License": "MIT",
        "LicenseUrl": f"{url}/LICENSE",
        "ShortDescription": SHORT,
        "Description": LONG,
        "Moniker": "telmora",
        "Tags": TAGS,
        "ManifestType": "defaultLocale",
        **tail,
    }))


def scoop(version, url, homepage, latest, dist):
    architecture, autoupdate = {}, {}
    template = versioned(url, version)
    for arch, name in reversed(ARCHES):
        archive = f"telmora-{version}-{arch}.zip"
        architecture[name] = {"url": f"{url}/{archive}",
                              "hash": sha256(os.path.join(dist, archive))}
        autoupdate[name] = {"url": f"{template}/telmora-$version-{arch}.zip"}
    manifest = {
        "version": version,
        "description": SHORT,
        "homepage": homepage,
        "license": "MIT",
        "architecture": architecture,
        "bin": "telmora-cli.exe",
        # A GUI program behind a shim opens a console from Win+R: the window gets a shortcut.
        "shortcuts": [["telmora.exe", "Telmora"]],
        # A page that names the latest release's zips (or the one folder's SHA256SUMS).
        "checkver": {"url": latest, "regex": r"telmora-([\d.]+)-x64\.zip"},
        # Each new zip's hash is in the SHA256SUMS beside it.
        "autoupdate": {"architecture": autoupdate, "hash": {"url": "$baseurl/SHA256SUMS"}},
    }
    write(dist, "scoop/telmora.json", json.dumps(manifest, indent=4) + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--version", required=True)
    parser.add_argument("--url", required=True)
    parser.add_argument("--homepage", required=True)
    parser.add_argument("--latest", required=True)
    parser.add_argument("--date", required=True)
    parser.add_argument("--dist", required=True)
    args = parser.parse_args()
    for name in ("url", "homepage", "latest"):
        if not getattr(args, name).lower().startswith(("https://", "http://")):
            sys.exit(f"manifests: --{name} must be an http(s) URL, not '{getattr(args, name)}'")
    url = args.url.rstrip("/")
    winget(args.version, url, args.homepage, args.date, args.dist)
    scoop(args.version, url, args.homepage, args.latest, args.dist)


if __name__ == "__main__":
    main()
