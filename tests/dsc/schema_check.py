#!/usr/bin/env python3
"""The DSC resource against the published schemas (kept in schemas/, MIT, see its LICENSE):
the manifest against the v3.1.0 manifest schema and nothing in it that schema does not
name; every line dsc_test's calls printed, and every input they took as valid, against the
manifest's embedded instance schema; the README's documents against the v3.1.0 and 2023/08
document schemas. Needs jsonschema 4.18 or later (Debian's 4.10 cannot read these bundles)."""
import argparse
import json
import re
import sys

try:
    import jsonschema
    import referencing  # noqa: F401  (jsonschema 4.18 and later resolve bundles through it)
    import yaml
except ImportError as e:
    sys.exit(f"dsc_schema_test: {e.name} is missing: python3 needs jsonschema 4.18 or later and PyYAML")

failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def errors(validator, instance):
    return [f"{'/'.join(map(str, e.absolute_path))}: {e.message}" for e in validator.iter_errors(instance)]


def load(path):
    with open(path, "rb") as f:
        return json.loads(f.read().decode("utf-8"))


ap = argparse.ArgumentParser()
ap.add_argument("--schemas", required=True)
ap.add_argument("--manifest", required=True)
ap.add_argument("--readme", required=True)
ap.add_argument("--lines", required=True)
args = ap.parse_args()

V = jsonschema.Draft202012Validator
manifest_schema = load(f"{args.schemas}/v3.1.0/bundled/resource/manifest.json")
document_v3 = load(f"{args.schemas}/v3.1.0/bundled/config/document.json")
document_2023 = load(f"{args.schemas}/2023/08/bundled/config/document.json")
for name, s in (("manifest", manifest_schema), ("v3.1.0 document", document_v3), ("2023/08 document", document_2023)):
    V.check_schema(s)

# --- The manifest -------------------------------------------------------------------------
with open(args.manifest, "rb") as f:
    raw = f.read()
check(not raw.startswith(b"\xef\xbb\xbf"), "the manifest has no byte-order mark")
manifest = json.loads(raw.decode("utf-8"))
found = errors(V(manifest_schema), manifest)
check(not found, "the manifest is valid against the v3.1.0 manifest schema" + "".join("\n  " + e for e in found))
check(manifest["$schema"] == "https://aka.ms/dsc/schemas/v3/bundled/resource/manifest.json", "the manifest's $schema")
check(manifest["type"] == "Telmora/Command", "the manifest's type")

# The engine skips a manifest with a key it does not know, so every key must be one the
# schema names (the schema itself lets unknown keys through).
defs = manifest_schema["$defs"]
base = "https://raw.githubusercontent.com/PowerShell/DSC/main/schemas/v3.1.0/"


def known(where, obj, schema):
    unknown = sorted(set(obj) - set(schema["properties"]))
    check(not unknown, f"{where}: only keys the v3.1.0 schema names" + (f" (not {unknown})" if unknown else ""))


known("the manifest", manifest, manifest_schema)
for op in ("get", "set", "test", "export"):
    check(op in manifest, f"the manifest has {op}")
    known(f"the manifest's {op}", manifest[op], defs[f"{base}resource/manifest.{op}.json"])
    check(manifest[op].get("input") == "stdin", f"{op} takes its input on standard input")
    check(all(isinstance(a, str) for a in manifest[op].get("args", [])), f"{op} puts no JSON on the command line")
check(manifest["set"].get("implementsPretest") is True and manifest["set"].get("handlesExist") is True
      and manifest["set"].get("return") == "stateAndDiff", "set: implementsPretest, handlesExist, stateAndDiff")
check(manifest["test"].get("return") == "stateAndDiff", "test: stateAndDiff")

instance_schema = manifest["schema"]["embedded"]
V.check_schema(instance_schema)
check(instance_schema.get("additionalProperties") is False, "the instance schema takes no other properties")
check("required" not in instance_schema, "the instance schema requires nothing (export's input is {\"scope\": ...})")
props = instance_schema["properties"]
check(sorted(props) == sorted(["name", "scope", "path", "dir", "target", "arguments", "_exist", "_inDesiredState"]),
      "the instance schema's properties")
for p in ("_exist", "_inDesiredState"):
    ref = props[p].get("$ref", "")
    check(ref in instance_schema.get("$defs", {}) and instance_schema["$defs"][ref].get("$id") == ref,
          f"{p} refers to its canonical schema, copied under its $id")
instance = V(instance_schema)
# The schema bites: these are refused.
for bad in ({"name": "x", "colour": "red"}, {"scope": "User"}, {"_exist": "no"}, {"name": ""}, {"name": 7},
            {"path": 5}, {"_inDesiredState": "yes"}):
    check(bool(errors(instance, bad)), f"the instance schema refuses {json.dumps(bad)}")
check(not errors(instance, {"scope": "user"}), "export's input {\"scope\": \"user\"} is valid")

# --- Every line the calls printed ---------------------------------------------------------
counts = {}
with open(args.lines, "rb") as f:
    data = f.read().decode("utf-8")
bad = []
for n, line in enumerate(data.split("\n")[:-1], 1):
    op, kind, text = line.split("\t", 2)
    counts[(op, kind)] = counts.get((op, kind), 0) + 1
    value = json.loads(text)
    if kind == "diff":
        if not (isinstance(value, list) and all(isinstance(x, str) and x in props for x in value)):
            bad.append(f"line {n}: {op} diff {text}")
    else:
        found = errors(instance, value)
        if found:
            bad.append(f"line {n}: {op} {kind} {text[:200]}: {found}")
for op, kind in (("get", "input"), ("get", "state"), ("test", "state"), ("test", "diff"), ("set", "state"),
                 ("set", "diff"), ("export", "instance"), ("export", "input")):
    check(counts.get((op, kind), 0) > 0, f"lines of {op} {kind} were checked: {counts.get((op, kind), 0)}")
check(not bad, f"every one of {sum(counts.values())} lines is valid against the instance schema"
      + "".join("\n  " + b for b in bad[:20]))

# --- The README's documents ---------------------------------------------------------------
with open(args.readme, encoding="utf-8") as f:
    readme = f.read()
section = re.search(r"^## Desired state \(DSC and winget configure\)\n(.*?)(?=^## )", readme, re.S | re.M)
check(section is not None, "the README has the section 'Desired state (DSC and winget configure)'")
docs = re.findall(r"^```yaml\n(.*?)^```", section.group(1) if section else "", re.S | re.M)
kinds = set()
for text in docs:
    doc = yaml.safe_load(text)
    url = doc.get("$schema", "")
    if url in document_v3["properties"]["$schema"]["enum"]:
        schema, kind = document_v3, "v3.1.0"
    elif url == document_2023["$id"]:
        schema, kind = document_2023, "2023/08"
    else:
        check(False, f"a README document names a schema it is checked against: {url}")
        continue
    kinds.add(kind)
    found = errors(V(schema), doc)
    check(not found, f"a README document is valid against the {kind} document schema" + "".join("\n  " + e for e in found))
    names = []
    for r in doc.get("resources", []):
        if r.get("type") == "Telmora/Command":
            found = errors(instance, r.get("properties", {}))
            check(not found, f"README resource '{r['name']}': its properties are a valid instance {found}")
            names.append(r["properties"].get("name"))
    if kind == "2023/08":
        check(doc.get("metadata", {}).get("winget", {}).get("processor", {}).get("identifier") == "dscv3",
              "the winget document runs the dscv3 processor")
        check(sorted(names) == ["g", "np", "proj"], f"the winget document declares np, proj and g ({names})")
check(kinds == {"v3.1.0", "2023/08"}, f"the README has a dsc document and a winget document ({sorted(kinds)})")

print(f"dsc_schema_test: {len(failures)} failed")
sys.exit(1 if failures else 0)
