#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
# SPDX-License-Identifier: MIT
"""The checker of the bills of materials, on documents planted to break one
rule each: every case is a copy of a release folder whose x86-64 document
has one change, and the check must name what is wrong with it. The
unchanged folder must check.

    check_sbom_test.py DIST
"""
import json
import os
import pathlib
import sys
import tempfile

import check_sbom


def component(document):
    return next(p for p in document["packages"] if p["SPDXID"] != document["relationships"][0]["relatedSpdxElement"]
                and p.get("primaryPackagePurpose") == "LIBRARY")


def linked_file(document):
    return next(f for f in document["files"] if f["SPDXID"].startswith("SPDXRef-Linked-"))


def main_package(document):
    return next(p for p in document["packages"] if p["SPDXID"] == document["relationships"][0]["relatedSpdxElement"])


def contain_linked_file(document):
    document["relationships"].append({"spdxElementId": component(document)["SPDXID"], "relationshipType": "CONTAINS",
                                      "relatedSpdxElement": linked_file(document)["SPDXID"]})


def absolute_file_name(document):
    linked_file(document)["fileName"] = linked_file(document)["fileName"].removeprefix(".")


def no_supplier(document):
    del main_package(document)["supplier"]


def no_source_archive(document):
    document["relationships"] = [r for r in document["relationships"] if r["relationshipType"] != "GENERATED_FROM"]


def purl_without_distro(document):
    reference = component(document)["externalRefs"][0]
    reference["referenceLocator"] = reference["referenceLocator"].split("&distro=")[0]


def linked_file_of_no_package(document):
    document["relationships"] = [r for r in document["relationships"] if r["relationshipType"] != "EXPANDED_FROM_ARCHIVE"]


# change | what the check must say
CASES = [
    (contain_linked_file, "filesAnalyzed is false, yet it contains files"),
    (absolute_file_name, "is not a path relative to its package"),
    (no_supplier, "the package described has no supplier"),
    (no_source_archive, "names no source archive it is generated from"),
    (purl_without_distro, "has no distro qualifier"),
    (linked_file_of_no_package, "no component with a version holds it"),
]


def problems_of(dist, change):
    document_path = next(dist.glob("*-x86_64.spdx.json"))
    schema = json.loads((check_sbom.HERE / "spdx-2.3.schema.json").read_text())
    licences = set(json.loads(check_sbom.LICENCES.read_text()))
    exceptions = set(json.loads(check_sbom.EXCEPTIONS.read_text()))
    with tempfile.TemporaryDirectory() as scratch:
        planted = pathlib.Path(scratch)
        for file in dist.iterdir():
            os.symlink(file, planted / file.name)
        document = json.loads(document_path.read_text(encoding="utf-8"))
        if change:
            change(document)
        (planted / document_path.name).unlink()
        (planted / document_path.name).write_text(json.dumps(document), encoding="utf-8")
        return check_sbom.check(planted / document_path.name, planted, schema, licences, exceptions)


def main():
    dist = pathlib.Path(sys.argv[1]).resolve()
    failed = False
    unchanged = problems_of(dist, None)
    if unchanged:
        print(f"FAIL the unchanged document: {unchanged}")
        failed = True
    for change, expected in CASES:
        problems = problems_of(dist, change)
        if any(expected in problem for problem in problems):
            print(f"ok   {change.__name__}")
        else:
            print(f"FAIL {change.__name__}: the check said {problems}, not {expected!r}")
            failed = True
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
