#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
# SPDX-License-Identifier: MIT
"""Checks the bills of materials of a release folder: every package (and the
source archive) has one, each is an SPDX 2.3 document by the schema beside
this file and by the rules of SPDX 2.3 that a schema cannot say (a package
whose files are not analysed contains none; a file's name is its path in its
package), its licence expressions use only identifiers of the SPDX licence
list that Debian ships, its references resolve, the package it describes
names its supplier and the source archive it is built from, each Debian
package's purl names its distribution, and what it says matches the
package: the package's checksum, each file inside it, the verification
code, and the files the tools link (the same as the package's
THIRD-PARTY-NOTICES.txt lists), each a file of a Debian package.

    check_sbom.py DIST

Prints each problem and exits 1 if there is one.
"""
import hashlib
import json
import pathlib
import re
import sys
import tarfile
import zipfile

import jsonschema

HERE = pathlib.Path(__file__).resolve().parent
LICENCES = pathlib.Path("/usr/share/nodejs/spdx-license-ids/index.json")
EXCEPTIONS = pathlib.Path("/usr/share/nodejs/spdx-exceptions/index.json")


def licence_problems(expression, licences, exceptions):
    """What is wrong with an SPDX licence expression, as a list."""
    if expression in ("NOASSERTION", "NONE"):
        return []
    words = re.findall(r"\(|\)|[^\s()]+", expression)
    problems, depth, after_with = [], 0, False
    for word in words:
        if word == "(":
            depth += 1
        elif word == ")":
            depth -= 1
        elif word in ("AND", "OR"):
            pass
        elif word == "WITH":
            after_with = True
            continue
        elif after_with:
            if word not in exceptions:
                problems.append(f"{word} is no SPDX licence exception")
        elif not (word.rstrip("+") in licences or word.startswith("LicenseRef-")):
            problems.append(f"{word} is no SPDX licence identifier")
        after_with = False
    if depth:
        problems.append(f"unbalanced parentheses in {expression}")
    return problems


def package_files(path):
    """The regular files of a package and their bytes, by name; the web page
    is a package of one file, itself."""
    if path.suffix == ".html":
        return {path.name: path.read_bytes()}
    if path.suffix == ".zip":
        with zipfile.ZipFile(path) as archive:
            return {info.filename: archive.read(info) for info in archive.infolist() if not info.is_dir()}
    with tarfile.open(path) as archive:
        return {member.name: archive.extractfile(member).read() for member in archive.getmembers() if member.isfile()}


def notices_files(files):
    """The linked files that a package's notices list."""
    for name, data in files.items():
        if name.endswith("THIRD-PARTY-NOTICES.txt"):
            text = data.decode("utf-8-sig").replace("\r\n", "\n")
            return set(re.findall(r"^    (/\S+)$", text, re.MULTILINE))
    return set()


def check(document_path, dist, schema, licences, exceptions):
    problems = []
    document = json.loads(document_path.read_text(encoding="utf-8"))
    validator = jsonschema.Draft7Validator(schema)
    for error in validator.iter_errors(document):
        problems.append(f"schema: {'/'.join(map(str, error.path))}: {error.message}")
    if problems:
        return problems

    elements = {"SPDXRef-DOCUMENT": document}
    for element in document.get("packages", []) + document.get("files", []):
        if element["SPDXID"] in elements:
            problems.append(f"{element['SPDXID']} is named twice")
        elements[element["SPDXID"]] = element
    relations = document.get("relationships", [])
    for relation in relations:
        for end in (relation["spdxElementId"], relation["relatedSpdxElement"]):
            if end not in elements and end not in ("NONE", "NOASSERTION"):
                problems.append(f"a relationship names {end}, which the document does not hold")
    described = [r["relatedSpdxElement"] for r in relations
                 if r["spdxElementId"] == "SPDXRef-DOCUMENT" and r["relationshipType"] == "DESCRIBES"]
    if len(described) != 1:
        return problems + [f"the document describes {len(described)} elements, not one package"]
    for element in document.get("packages", []) + document.get("files", []):
        for field in ("licenseConcluded", "licenseDeclared"):
            if field in element:
                problems += [f"{element['SPDXID']}: {p}" for p in licence_problems(element[field], licences, exceptions)]

    for element in document.get("packages", []):
        inside = [r for r in relations if r["spdxElementId"] == element["SPDXID"] and r["relationshipType"] == "CONTAINS"]
        if element.get("filesAnalyzed", True) is False and (inside or element.get("hasFiles")):
            problems.append(f"{element['SPDXID']}: filesAnalyzed is false, yet it contains files")
        for reference in element.get("externalRefs", []):
            locator = reference["referenceLocator"]
            if reference["referenceType"] == "purl" and locator.startswith("pkg:deb/") and "distro=" not in locator:
                problems.append(f"{element['SPDXID']}: the purl {locator} has no distro qualifier")
    for element in document.get("files", []):
        if not element["fileName"].startswith("./"):
            problems.append(f"{element['SPDXID']}: the file name {element['fileName']} is not a path relative to its package (./...)")

    package = elements[described[0]]
    if package.get("supplier", "NOASSERTION") == "NOASSERTION":
        problems.append(f"{package['SPDXID']}: the package described has no supplier")
    sources = [elements[r["relatedSpdxElement"]].get("packageFileName", "") for r in relations
               if r["spdxElementId"] == package["SPDXID"] and r["relationshipType"] == "GENERATED_FROM"
               and r["relatedSpdxElement"] in elements]
    if not package.get("packageFileName", "").endswith("-source.tar.gz") and not any(s.endswith("-source.tar.gz") for s in sources):
        problems.append(f"{package['SPDXID']}: the package described names no source archive it is generated from")
    packed = dist / package.get("packageFileName", "")
    if not packed.is_file():
        return problems + [f"the package {packed.name} is not in {dist}"]
    sha256 = hashlib.sha256(packed.read_bytes()).hexdigest()
    if {"algorithm": "SHA256", "checksumValue": sha256} not in package.get("checksums", []):
        problems.append(f"the package's SHA-256 is not {sha256}")

    contained = {r["relatedSpdxElement"] for r in relations
                 if r["spdxElementId"] == package["SPDXID"] and r["relationshipType"] == "CONTAINS"}
    listed = {elements[i]["fileName"].removeprefix("./"): elements[i] for i in contained}
    files = package_files(packed)
    if set(listed) != set(files):
        problems.append(f"the files listed are not the package's: {sorted(set(listed) ^ set(files))}")
    sha1s = []
    for name, data in files.items():
        if name in listed:
            sums = {c["algorithm"]: c["checksumValue"] for c in listed[name]["checksums"]}
            if sums.get("SHA1") != hashlib.sha1(data).hexdigest() or sums.get("SHA256") != hashlib.sha256(data).hexdigest():
                problems.append(f"{name}: the checksums are not those of the file in the package")
            sha1s.append(hashlib.sha1(data).hexdigest())
    code = hashlib.sha1("".join(sorted(sha1s)).encode()).hexdigest()
    if package["packageVerificationCode"]["packageVerificationCodeValue"] != code:
        problems.append(f"the verification code is not {code}")

    linked = {elements[r["relatedSpdxElement"]]["fileName"].removeprefix(".") for r in relations
              if r["relationshipType"] == "STATIC_LINK" and r["relatedSpdxElement"] in elements}
    if linked != notices_files(files):
        problems.append(f"the linked files are not those of the notices: {sorted(linked ^ notices_files(files))}")
    for name in linked:
        owners = [r for r in relations if r["relationshipType"] == "EXPANDED_FROM_ARCHIVE"
                  and elements.get(r["spdxElementId"], {}).get("fileName") == "." + name]
        if not owners or "versionInfo" not in elements[owners[0]["relatedSpdxElement"]]:
            problems.append(f"{name}: no component with a version holds it")
    return problems


def main():
    dist = pathlib.Path(sys.argv[1])
    schema = json.loads((HERE / "spdx-2.3.schema.json").read_text())
    licences = set(json.loads(LICENCES.read_text()))
    exceptions = set(json.loads(EXCEPTIONS.read_text()))
    packages = [p for p in sorted(dist.iterdir()) if p.name.endswith((".tar.gz", ".zip", ".html"))]
    documents = sorted(dist.glob("*.spdx.json"))
    failed = False
    for packed in packages:
        if not (dist / (packed.name.removesuffix(".tar.gz").removesuffix(".zip").removesuffix(".html") + ".spdx.json")).is_file():
            print(f"{packed.name}: no bill of materials")
            failed = True
    for document in documents:
        problems = check(document, dist, schema, licences, exceptions)
        for problem in problems:
            print(f"{document.name}: {problem}")
        failed = failed or bool(problems)
        if not problems:
            print(f"{document.name}: a valid SPDX 2.3 document of its package")
    if not documents:
        print(f"{dist} holds no bill of materials")
        failed = True
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
