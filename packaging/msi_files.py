#!/usr/bin/env python3
"""Writes the WiX fragment of the files an MSI ships (one component each, App Paths entries for
the commands) and prints what msi.sh needs to finish the MSI:

    msi_files.py ARCH VERSION STAGE UPGRADE_CODE FRAGMENT < lines of packaging/files

    product {GUID}        the ProductCode: named after the version, the target and the hash
                          of every file the MSI holds, so a rebuilt or re-signed MSI of one
                          version is another product that replaces the installed one, and
                          one build always makes the same one
    size KB               the files' size, for Programs and Features
    version ID A.B.C.D    the file version of each program (from its version record)"""

import hashlib
import os
import re
import struct
import sys
import uuid
from xml.sax.saxutils import quoteattr

APP_PATHS = r"SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths"


def pe_file_version(data):
    """The file version of a version record's fixed part (VS_FIXEDFILEINFO), or None."""
    at = data.find(struct.pack("<I", 0xFEEF04BD))
    if at < 0 or at + 16 > len(data):
        return None
    ms, ls = struct.unpack_from("<II", data, at + 8)
    return f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"


def ident(prefix, name):
    return prefix + re.sub(r"[^A-Za-z0-9_]", "_", name)


def main():
    arch, version, stage, upgrade, fragment = sys.argv[1:6]
    namespace = uuid.UUID(upgrade)
    win64 = "yes" if arch == "x64" else "no"
    components, refs, hashes, versions, size = [], [], [], [], 0
    for line in sys.stdin:
        name, _source, *flags = line.split()
        with open(os.path.join(stage, name), "rb") as f:
            data = f.read()
        size += len(data)
        hashes.append(f"{name}={hashlib.sha256(data).hexdigest()}")
        file_id, comp_id = ident("", name), ident("file_", name)
        if name.lower().endswith(".exe"):
            found = pe_file_version(data)
            if not found:
                sys.exit(f"msi: {name} has no version record")
            versions.append((file_id, found))
        guid = str(uuid.uuid5(namespace, f"component {arch} {name}")).upper()
        body = [f'<File Id={quoteattr(file_id)} Name={quoteattr(name)} Source={quoteattr(name)} KeyPath="yes"/>']
        if "command" in flags:
            # Win+R NAME: the product defines its own Run commands.
            key = quoteattr(APP_PATHS + "\\" + name)
            body += [f'<RegistryKey Root="HKLM" Key={key}>',
                     f'  <RegistryValue Type="string" Value={quoteattr("[INSTALLDIR]" + name)}/>',
                     '  <RegistryValue Name="Path" Type="string" Value="[INSTALLDIR]"/>',
                     "</RegistryKey>"]
        components.append(f'      <Component Id="{comp_id}" Guid="{guid}" Win64="{win64}">\n'
                          + "".join(f"        {b}\n" for b in body) + "      </Component>\n")
        refs.append(f'      <ComponentRef Id="{comp_id}"/>\n')
    with open(os.path.join(stage, "telmora.ico"), "rb") as f:
        hashes.append(f"telmora.ico={hashlib.sha256(f.read()).hexdigest()}")
    with open(fragment, "w", encoding="utf-8") as f:
        f.write('<?xml version="1.0" encoding="utf-8"?>\n'
                '<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">\n  <Fragment>\n'
                '    <DirectoryRef Id="INSTALLDIR">\n' + "".join(components) + "    </DirectoryRef>\n"
                '    <ComponentGroup Id="ShippedFiles">\n' + "".join(refs) + "    </ComponentGroup>\n"
                "  </Fragment>\n</Wix>\n")
    identity = f"Telmora {version} {arch} " + " ".join(sorted(hashes))
    print("product", "{" + str(uuid.uuid5(namespace, identity)).upper() + "}")
    print("size", (size + 1023) // 1024)
    for file_id, found in versions:
        print("version", file_id, found)


if __name__ == "__main__":
    main()
