#!/usr/bin/env python3
"""Checks an MSI's tables as an ICE run and an administrator would see them:

    check_msi.py MSI|FOLDER [--version X.Y.Z] [--homepage URL] [--stage DIR]

FOLDER holds the tables as `msiinfo export` writes them (TABLE.idt). The ICE rules that apply
to Telmora's MSI, from Windows Installer's documentation of them:
  ICE38  a component under the user's profile has a registry key path under HKCU (or the
         root that follows ALLUSERS), a row of its own;
  ICE43  a non-advertised shortcut's component has such a key path;
  ICE57  no component mixes per-user and per-machine data.
Then the package's own promises: the features Main, Path and Shortcut; the PATH entry and the
shortcut each in its own feature; Programs and Features' folder, links and size; the upgrade
row that a rebuilt MSI of the same version matches; each program's file version (the one in
STAGE's file). Prints each fault; exits 1 on any."""

import argparse
import os
import struct
import subprocess
import sys

# Folders of the user's profile (ICE38's and ICE43's concern).
PROFILE = {"AppDataFolder", "DesktopFolder", "FavoritesFolder", "LocalAppDataFolder",
           "MyPicturesFolder", "NetHoodFolder", "PersonalFolder", "PrintHoodFolder",
           "ProgramMenuFolder", "RecentFolder", "SendToFolder", "StartMenuFolder",
           "StartupFolder", "TemplateFolder", "AdminToolsFolder"}
# Of those, the ones that stay per user whatever ALLUSERS says; the others follow it.
USER_ONLY = {"AppDataFolder", "FavoritesFolder", "NetHoodFolder", "PersonalFolder",
             "PrintHoodFolder", "RecentFolder", "SendToFolder", "MyPicturesFolder",
             "LocalAppDataFolder"}
REGISTRY_KEY_PATH = 4  # msidbComponentAttributesRegistryKeyPath

faults = []


def fault(text):
    faults.append(text)
    print("msi: " + text)


def read_tables(source):
    """{table: [row dicts]} of the tables this check reads; a missing table is empty."""
    names = ["Component", "Directory", "Registry", "Shortcut", "Feature", "FeatureComponents",
             "File", "Environment", "Property", "InstallExecuteSequence", "CustomAction", "Upgrade"]
    tables = {}
    for name in names:
        if os.path.isdir(source):
            path = os.path.join(source, name + ".idt")
            text = open(path, encoding="utf-8").read() if os.path.exists(path) else ""
        else:
            run = subprocess.run(["msiinfo", "export", source, name], capture_output=True, text=True)
            text = run.stdout if run.returncode == 0 else ""
        lines = text.replace("\r", "").split("\n")
        rows = []
        if len(lines) >= 3:
            columns = lines[0].split("\t")
            for line in lines[3:]:
                if line:
                    cells = line.split("\t")
                    rows.append(dict(zip(columns, cells + [""] * (len(columns) - len(cells)))))
        tables[name] = rows
    return tables


def integer(text):
    try:
        return int(text)
    except ValueError:
        return None


class Package:
    def __init__(self, t):
        self.t = t
        self.components = {r["Component"]: r for r in t["Component"]}
        self.parents = {r["Directory"]: r["Directory_Parent"] for r in t["Directory"]}
        self.registry = {r["Registry"]: r for r in t["Registry"]}
        self.features = {r["Feature"]: r for r in t["Feature"]}
        self.props = {r["Property"]: r["Value"] for r in t["Property"]}

    def folders(self, directory):
        """The directory and its parents, up to the root."""
        seen = []
        while directory and directory not in seen:
            seen.append(directory)
            directory = self.parents.get(directory)
        return seen

    def in_profile(self, directory):
        return any(d in PROFILE for d in self.folders(directory))

    def directory_kind(self, directory):
        for d in self.folders(directory):
            if d in USER_ONLY:
                return "user"
            if d in PROFILE:
                return "either"
        return "machine"

    @staticmethod
    def root_kind(root):
        return {1: "user", -1: "either", 0: "either"}.get(integer(root), "machine")

    def registry_key_path_fault(self, name):
        """Why component NAME's key path is not a registry value of its own under HKCU (or the
        root that follows ALLUSERS), or None."""
        c = self.components.get(name)
        if c is None:
            return "does not exist"
        if not (integer(c["Attributes"]) or 0) & REGISTRY_KEY_PATH:
            return "must use a registry key under HKCU as its KeyPath, not a file"
        if not c["KeyPath"]:
            return "must use a registry key under HKCU as its KeyPath; the KeyPath is null"
        reg = self.registry.get(c["KeyPath"])
        if reg is None:
            return f"has the KeyPath registry entry {c['KeyPath']}, which does not exist"
        if reg["Component_"] != name:
            return f"has the KeyPath registry entry {c['KeyPath']}, which belongs to {reg['Component_']}"
        if integer(reg["Root"]) not in (-1, 1):
            return f"has a KeyPath registry entry under root {reg['Root']}, not HKCU"
        return None

    def key_path_kind(self, c):
        if (integer(c["Attributes"]) or 0) & REGISTRY_KEY_PATH:
            reg = self.registry.get(c["KeyPath"])
            return self.root_kind(reg["Root"]) if reg else "machine"
        return self.directory_kind(c["Directory_"])  # a file there, or the folder itself


def ice38(p):
    for name, c in p.components.items():
        if p.in_profile(c["Directory_"]):
            why = p.registry_key_path_fault(name)
            if why:
                fault(f"ICE38: component {name} installs to the user's profile and {why}")


def ice43(p):
    for s in p.t["Shortcut"]:
        if s["Target"] not in p.features:  # not advertised
            why = p.registry_key_path_fault(s["Component_"])
            if why:
                fault(f"ICE43: component {s['Component_']} has the non-advertised shortcut {s['Shortcut']} and {why}")


def ice57(p):
    data = {name: set() for name in p.components}
    for f in p.t["File"]:
        c = p.components.get(f["Component_"])
        if c:
            data[f["Component_"]].add(p.directory_kind(c["Directory_"]))
    for r in p.t["Registry"]:
        if r["Component_"] in data:
            data[r["Component_"]].add(p.root_kind(r["Root"]))
    for s in p.t["Shortcut"]:
        if s["Target"] not in p.features and s["Component_"] in data:
            data[s["Component_"]].add(p.directory_kind(s["Directory_"]))
    for name, c in p.components.items():
        key = p.key_path_kind(c)
        kinds = data[name] | {key}
        if "user" in kinds and "machine" in kinds:
            fault(f"ICE57: component {name} has both per-user and per-machine data")
        elif "either" in kinds and key == "machine":
            fault(f"ICE57: component {name} has data that can be per-user or per-machine and a per-machine KeyPath")
        elif "user" in kinds and key == "either":
            fault(f"ICE57: component {name} has per-user data and a KeyPath that can be per-user or per-machine")


def pe_file_version(path):
    data = open(path, "rb").read()
    at = data.find(struct.pack("<I", 0xFEEF04BD))
    if at < 0:
        return None
    ms, ls = struct.unpack_from("<II", data, at + 8)
    return f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"


def own_rules(p, args):
    t = p.t
    # Features: Main at the top, Path and Shortcut under it, all installed by default.
    want = {"Main": "", "Path": "Main", "Shortcut": "Main"}
    if set(p.features) != set(want):
        fault(f"features are {sorted(p.features)}, not Main, Path and Shortcut")
    for name, parent in want.items():
        f = p.features.get(name)
        if f and (f["Feature_Parent"] != parent or f["Level"] != "1"):
            fault(f"feature {name}: parent {f['Feature_Parent']!r}, level {f['Level']}; expected {parent!r}, 1")
    owner = {}
    for fc in t["FeatureComponents"]:
        owner.setdefault(fc["Component_"], set()).add(fc["Feature_"])
    for f in t["File"]:
        if owner.get(f["Component_"]) != {"Main"}:
            fault(f"file {f['FileName']} is not in feature Main alone")
    env = [e for e in t["Environment"] if e["Name"].upper().endswith("PATH")]
    if len(env) != 1:
        fault(f"{len(env)} PATH entries in the Environment table, not 1")
    for e in env:
        if owner.get(e["Component_"]) != {"Path"}:
            fault(f"the PATH entry's component {e['Component_']} is not in feature Path alone")
        if any(f["Component_"] == e["Component_"] for f in t["File"]) or \
                any(s["Component_"] == e["Component_"] for s in t["Shortcut"]):
            fault(f"the PATH entry shares its component {e['Component_']} with files or shortcuts")
    for s in t["Shortcut"]:
        if owner.get(s["Component_"]) != {"Shortcut"}:
            fault(f"shortcut {s['Shortcut']} is not in feature Shortcut alone")
    if not t["Shortcut"]:
        fault("no shortcut")

    # Programs and Features: the folder, set by an immediate action once costing knows it.
    setters = [a for a in t["CustomAction"] if a["Source"] == "ARPINSTALLLOCATION"]
    sequence = {r["Action"]: integer(r["Sequence"]) for r in t["InstallExecuteSequence"]}
    if len(setters) != 1:
        fault("no one action sets ARPINSTALLLOCATION")
    for a in setters:
        kind = integer(a["Type"]) or 0
        if kind & 0x3F != 51 or kind & 0x400 or a["Target"] != "[INSTALLDIR]":
            fault(f"ARPINSTALLLOCATION is set by type {a['Type']} from {a['Target']!r}, not an immediate type 51 from [INSTALLDIR]")
        at = sequence.get(a["Action"])
        if at is None or not sequence.get("CostFinalize", 0) < at < sequence.get("InstallValidate", 0):
            fault(f"{a['Action']} runs at {at}, not between CostFinalize and InstallValidate")
    if args.homepage is not None:
        for name in ("ARPURLINFOABOUT", "ARPHELPLINK"):
            if p.props.get(name) != args.homepage:
                fault(f"{name} is {p.props.get(name)!r}, not {args.homepage!r}")
    size = sum(integer(f["FileSize"]) or 0 for f in t["File"])
    if integer(p.props.get("ARPSIZE", "")) != (size + 1023) // 1024:
        fault(f"ARPSIZE is {p.props.get('ARPSIZE')!r}, not the files' {(size + 1023) // 1024} KB")

    # A rebuilt MSI of the same version (another ProductCode) upgrades the installed one.
    if args.version:
        rows = [u for u in t["Upgrade"] if u["ActionProperty"] == "WIX_UPGRADE_DETECTED"]
        if not any(u["VersionMax"] == args.version and (integer(u["Attributes"]) or 0) & 512 for u in rows):
            fault(f"no upgrade row takes version {args.version} itself (maximum inclusive)")

    # Every program versioned, with the version its own record names.
    for f in t["File"]:
        name = f["FileName"].split("|")[-1]
        if not name.lower().endswith(".exe"):
            continue
        if not f["Version"]:
            fault(f"{name} has no file version")
        elif args.stage:
            found = pe_file_version(os.path.join(args.stage, name))
            if f["Version"] != found:
                fault(f"{name}'s file version is {f['Version']}, its record says {found}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("source")
    parser.add_argument("--version")
    parser.add_argument("--homepage")
    parser.add_argument("--stage")
    args = parser.parse_args()
    tables = read_tables(args.source)
    if not tables["Component"]:
        sys.exit(f"msi: no Component table in {args.source}")
    p = Package(tables)
    ice38(p)
    ice43(p)
    ice57(p)
    own_rules(p, args)
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
