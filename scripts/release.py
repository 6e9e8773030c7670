# SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
# SPDX-License-Identifier: MIT
"""Builds a release into dist/: every package with its bill of materials
(SPDX), the source archive of the commit with its own, the corresponding
source of the GPL and LGPL code inside the tools, a build record, and one
SHA256SUMS that lists them all. Two runs on the same commit, in any folders,
give the same dist/ byte for byte. Run by scripts/release.sh:

  scripts/release.sh [--allow-dirty] [--preset NAME]...
                     [--rebuild RECORD [--allow-other-versions]]
                     [--sign KEY] [--sign-exe CERTIFICATE KEY [--timestamp URL]]

It works on the tree it is in (symlinks resolved), whatever the working
folder: a git work tree of this project, or an unpacked source archive of it
(which builds the same packages, without git). In a work tree it refuses
uncommitted changes, whose packages would not be the commit's, and a tag
v<version> that names another commit. --allow-dirty builds anyway: a trial
release, which its record says. --preset builds only the named presets.

--rebuild RECORD builds again what a build record describes (its commit,
which the tree must be, its time and its presets) into rebuilt/, never
dist/, and compares each file with the sums published beside the record.
--sign KEY signs SHA256SUMS with gpg; --sign-exe signs every .exe before it
is packed (Authenticode, osslsigncode).

The caller's environment does not reach the builds (but SOURCE_DATE_EPOCH
and GNUPGHOME). One run at a time in a tree (dist.lock). The release is made
in dist.new beside dist/, checked, and then takes dist/'s place by renames
only, with signals held off; a run that finds dist.old, parked by a swap
that did not finish, puts it back when there is no dist/, removes it only
when dist/ is a complete release, and otherwise stops. Every refusal that
needs no build comes before the builds; every message goes to standard
error, the release's sums to standard output. docs/RELEASING.md says more.
"""
import argparse
import fcntl
import hashlib
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tarfile
import time
import zipfile
from pathlib import Path

TREE = Path(__file__).resolve().parent.parent
IGNORED = ("CC CXX CPP CFLAGS CXXFLAGS CPPFLAGS LDFLAGS LDLIBS RCFLAGS CPATH C_INCLUDE_PATH "
           "CPLUS_INCLUDE_PATH LIBRARY_PATH GCC_EXEC_PREFIX COMPILER_PATH CMAKE_GENERATOR "
           "CMAKE_BUILD_TYPE CMAKE_TOOLCHAIN_FILE CMAKE_PREFIX_PATH MAKEFLAGS GZIP ZIPOPT TAR_OPTIONS").split()
WORK = Path("build/release")
# What the release runs besides the presets' compilers, for its record.
PROGRAMS = ("cmake", "ninja", "tar", "gzip", "zip", "sh", "bash", "env", "dpkg-query", "apt-cache", "lsattr")


class Stopped(Exception):
    """A signal ended the run; its exit status."""


def say(*lines):
    for line in lines:
        print(line, file=sys.stderr, flush=True)


def fail(*lines):
    say(*(f"release: {line}" for line in lines))
    sys.exit(1)


def run(*command, check=True, **options):
    """A command's standard output as text; its failure as a CalledProcessError."""
    return subprocess.run(command, check=check, stdout=subprocess.PIPE, text=True, **options).stdout


# -- dpkg and apt: what this machine's files and packages are ---------------

def dpkg_owners(files):
    """The packages that hold any of FILES (by their real paths), sorted, and
    the files that no package holds. dpkg knows /bin/tar, not /usr/bin/tar:
    a file it does not find is asked again across the /usr merge."""
    real = sorted({os.path.realpath(f) for f in files})
    owners, found = set(), set()

    def ask(paths):
        listed = run("dpkg-query", "-S", *paths, check=False, stderr=subprocess.DEVNULL)
        for line in listed.splitlines():
            match = re.match(r"^([^ /][^/]*): (/.*)$", line)
            if match and not line.startswith("diversion by "):
                yield match.group(1).split(", "), match.group(2)

    if real:
        for packages, path in ask(real):
            owners.update(packages)
            found.add(path)
    unowned = []
    for path in (p for p in real if p not in found):
        other = path[4:] if path.startswith("/usr/") else "/usr" + path
        held = [packages for packages, owned in ask([other]) if owned == other]
        if held:
            owners.update(held[0])
        else:
            unowned.append(path)
    return sorted(owners), unowned


def installed_version(package):
    shown = run("dpkg-query", "-W", "-f=${db:Status-Status} ${Version}", package, check=False,
                stderr=subprocess.DEVNULL)
    match = re.match(r"^installed (.+)$", shown)
    return match.group(1) if match else ""


def apt_suites(packages):
    """The suites of apt's sources that hold each of PACKAGES at the version
    installed, joined by commas ("-" for none)."""
    policy = run("apt-cache", "policy", *packages, check=False, stderr=subprocess.DEVNULL)
    suites, package, installed = {}, None, False
    for line in policy.splitlines():
        if match := re.match(r"^([^ ].*):$", line):
            package = match.group(1)
            suites[package] = []
        elif match := re.match(r"^ (\*\*\*|   ) [^ ]+ [0-9-]+$", line):
            installed = match.group(1) == "***"
        elif installed and package and (match := re.match(r"^        +[0-9-]+ [^ ]+ ([^ /]+)(/[^ ]*)? ", line)):
            suites[package].append(match.group(1))
    result = {}
    for name in packages:
        # apt names a package of the machine's own architecture without it.
        found = suites.get(name, suites.get(re.sub(r":[a-z0-9]+$", "", name), []))
        result[name] = ",".join(dict.fromkeys(found)) or "-"
    return result


# -- the builds' facts (cmake/build_facts.cmake) ----------------------------

def read_facts(build):
    facts = json.loads((build / "build-facts.json").read_text(encoding="utf-8"))
    facts["build"] = build
    return facts


def components(facts):
    """The tools' link components: tool, file, package, version, source
    package, source version, and the source the release carries ("-")."""
    if not facts["components"]:
        return []
    lines = Path(facts["components"]).read_text(encoding="utf-8").splitlines()
    return [line.split("\t") for line in lines if line]


# -- the files of the release -----------------------------------------------

def read_sums(text):
    """The (digest, name) of each line of a SHA256SUMS, in either of
    sha256sum's modes (binary marks the name with "*")."""
    lines = (line.partition("  ") for line in text.splitlines())
    return [(digest, name.removeprefix("*")) for digest, _, name in lines]


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as file:
        while block := file.read(1 << 20):
            digest.update(block)
    return digest.hexdigest()


def normalise(folder, epoch):
    """Modes 755 (folders and executables) or 644, and the release's time on
    every entry."""
    for path in [folder, *sorted(folder.rglob("*"))]:
        if not path.is_symlink():
            executable = path.is_dir() or path.stat().st_mode & 0o111
            path.chmod(0o755 if executable else 0o644)
        os.utime(path, (epoch, epoch), follow_symlinks=False)


def pipeline(commands, output, log, cwd=None):
    """COMMANDS, each reading the one before, into the file OUTPUT."""
    with open(output, "wb") as out:
        processes, source = [], None
        for index, command in enumerate(commands):
            last = index == len(commands) - 1
            process = subprocess.Popen(command, cwd=cwd, stdin=source, stderr=log,
                                       stdout=out if last else subprocess.PIPE)
            if source:
                source.close()
            source = process.stdout
            processes.append(process)
        statuses = [p.wait() for p in processes]
    if any(statuses):
        raise subprocess.CalledProcessError(max(statuses), commands)


def package_contents(path):
    """The regular files of a published file and their bytes, by name: a
    tar.gz's or a zip's members, or the file itself."""
    if path.name.endswith(".zip"):
        with zipfile.ZipFile(path) as archive:
            return {i.filename: archive.read(i) for i in archive.infolist() if not i.is_dir()}
    if path.name.endswith(".tar.gz"):
        with tarfile.open(path) as archive:
            return {m.name: archive.extractfile(m).read() for m in archive.getmembers() if m.isfile()}
    return {path.name: path.read_bytes()}


def stem(name):
    for suffix in (".tar.gz", ".zip", ".html"):
        if name.endswith(suffix):
            return name[: -len(suffix)]
    return name


# -- bills of materials (SPDX 2.3) --------------------------------------------

def licence_of(source):
    """The licence of a Debian source package's code as an SPDX expression,
    and a comment where parts are under others (the notices say them)."""
    if source == "glibc":
        return "LGPL-2.1-or-later", "Some parts are under other free licences, which the copyright file in THIRD-PARTY-NOTICES.txt names."
    if re.match(r"^gcc-[0-9]+$", source) or source == "gcc-mingw-w64":
        return "GPL-3.0-or-later WITH GCC-exception-3.1", None
    if source == "mingw-w64":
        return "ZPL-2.1", "The start-up files are in the public domain and some parts carry other permissive notices, which the copyright file in THIRD-PARTY-NOTICES.txt names."
    return "NOASSERTION", None


def spdx_id(words):
    return "SPDXRef-" + re.sub(r"[^A-Za-z0-9.-]+", "-", words)


def file_types(name, tools, kind):
    base = name.rsplit("/", 1)[-1]
    if base in tools:
        return ["SOURCE", "APPLICATION"] if kind == "HTML" and base.endswith(".html") else ["BINARY", "APPLICATION"]
    if base.endswith((".html", ".js", ".mjs", ".css")):
        return ["SOURCE"]
    if base.endswith((".wasm", ".exe", ".o", ".a")):
        return ["BINARY"]
    if base.endswith((".png", ".ico", ".svg")):
        return ["IMAGE"]
    return ["DOCUMENTATION", "TEXT"] if kind != "SOURCE" else ["OTHER"]


def checksums(data):
    return [{"algorithm": "SHA1", "checksumValue": hashlib.sha1(data).hexdigest()},
            {"algorithm": "SHA256", "checksumValue": hashlib.sha256(data).hexdigest()}]


def write_sbom(out, published, release, facts=None):
    """The bill of materials of the published file PUBLISHED, as an SPDX 2.3
    document: the package (its checksum, supplier, the source archive it is
    built from) and every file in it; and, from the link components (as the
    notices), each Debian package whose files a tool's link took in (its
    version, source package, licence, purl) and each such file, named as
    the file of its Debian package that it is and which tool links it
    statically. Its time is the release's; the same inputs, the same bytes."""
    kind = facts["package-kind"] if facts else "SOURCE"
    tools = facts["tools"] if facts else []
    package_id = "SPDXRef-Package-cpg-tools" + ("-source" if kind == "SOURCE" else "")
    source_id = "SPDXRef-Package-cpg-tools-source"
    relationships = [("SPDXRef-DOCUMENT", "DESCRIBES", package_id)]
    files, sha1s, tool_ids = [], [], {}
    for name, data in sorted(package_contents(published).items()):
        file_id = spdx_id("File-" + name)
        sha1s.append(hashlib.sha1(data).hexdigest())
        files.append({"SPDXID": file_id, "fileName": "./" + name, "fileTypes": file_types(name, tools, kind),
                      "checksums": checksums(data), "licenseConcluded": "NOASSERTION", "copyrightText": "NOASSERTION"})
        relationships.append((package_id, "CONTAINS", file_id))
        tool_ids[name.rsplit("/", 1)[-1]] = file_id
    main = {"SPDXID": package_id, "name": "cpg_tools", "versionInfo": release["version"],
            "packageFileName": published.name, "supplier": f"Organization: {release['holder']}",
            "downloadLocation": "NOASSERTION", "filesAnalyzed": True,
            "packageVerificationCode": {"packageVerificationCodeValue": hashlib.sha1("".join(sorted(sha1s)).encode()).hexdigest()},
            "checksums": [{"algorithm": "SHA256", "checksumValue": sha256(published)}],
            "sourceInfo": f"{release['source_archive']}, git archive of commit {release['commit']}, published beside this file",
            "licenseConcluded": "NOASSERTION", "licenseDeclared": "MIT", "copyrightText": release["copyright"],
            "primaryPackagePurpose": "SOURCE" if kind == "SOURCE" else "APPLICATION"}
    packages = [main]
    if kind != "SOURCE":
        packages.append({"SPDXID": source_id, "name": "cpg_tools", "versionInfo": release["version"],
                         "packageFileName": release["source_archive"], "supplier": main["supplier"],
                         "downloadLocation": "NOASSERTION", "filesAnalyzed": False,
                         "sourceInfo": f"git archive of commit {release['commit']}",
                         "licenseConcluded": "NOASSERTION", "licenseDeclared": "MIT",
                         "copyrightText": release["copyright"], "primaryPackagePurpose": "SOURCE"})
        relationships.append((package_id, "GENERATED_FROM", source_id))
    seen = set()
    rows = components(facts) if facts else []
    architectures = architectures_of(rows)
    for tool, path, package, version, source, source_version, _ in rows:
        component_id = spdx_id(f"Package-{package}-{version}")
        file_id = spdx_id("Linked-" + path)
        if component_id not in seen:
            seen.add(component_id)
            licence, comment = licence_of(source)
            name, _, architecture = package.partition(":")
            architecture = architecture or architectures[package]
            purl_version = version.replace("+", "%2B").replace(":", "%3A")
            entry = {"SPDXID": component_id, "name": name, "versionInfo": version, "supplier": "Organization: Debian",
                     "downloadLocation": "NOASSERTION", "filesAnalyzed": False,
                     "sourceInfo": f"built from the Debian source package {source} {source_version}",
                     "licenseConcluded": "NOASSERTION", "licenseDeclared": licence}
            if comment:
                entry["licenseComments"] = comment
            entry.update({"copyrightText": "NOASSERTION",
                          "externalRefs": [{"referenceCategory": "PACKAGE-MANAGER", "referenceType": "purl",
                                            "referenceLocator": f"pkg:deb/debian/{name}@{purl_version}?arch={architecture}&distro={release['distro']}"}],
                          "primaryPackagePurpose": "LIBRARY"})
            packages.append(entry)
        if file_id not in seen:
            seen.add(file_id)
            data = Path(path).read_bytes()
            files.append({"SPDXID": file_id, "fileName": "." + path,
                          "fileTypes": ["ARCHIVE" if path.endswith(".a") else "BINARY"], "checksums": checksums(data),
                          "licenseConcluded": "NOASSERTION", "copyrightText": "NOASSERTION",
                          "comment": f"the file {path} of the Debian package {package} {version}, as installed where the release was built"})
            relationships.append((file_id, "EXPANDED_FROM_ARCHIVE", component_id))
        for candidate in tools:
            if candidate.rsplit(".", 1)[0] == Path(tool).name and candidate in tool_ids:
                relationships.append((tool_ids[candidate], "STATIC_LINK", file_id))
    document = {"spdxVersion": "SPDX-2.3", "dataLicense": "CC0-1.0", "SPDXID": "SPDXRef-DOCUMENT",
                "name": stem(published.name),
                "documentNamespace": f"https://spdx.org/spdxdocs/{stem(published.name)}-{main['checksums'][0]['checksumValue']}",
                "creationInfo": {"created": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(release["epoch"])),
                                 "creators": [f"Tool: cpg_tools-release-{release['version']}"]},
                "packages": packages, "files": files,
                "relationships": [{"spdxElementId": a, "relationshipType": r, "relatedSpdxElement": b}
                                  for a, r, b in relationships]}
    out.write_text(json.dumps(document, indent=2) + "\n", encoding="utf-8")


# -- the sources the tools' licences ask for ---------------------------------

def source_packages(all_facts):
    """The Debian source packages ("package version") the release carries."""
    return sorted({row[6] for facts in all_facts for row in components(facts) if row[6] != "-"})


def pack_debian_source(archive, stage, epoch, log):
    """The files of the Debian package (glibc-source, gcc-N-source) as
    installed, into <package>_<version>.tar, when it is the version linked."""
    package, wanted = archive.split(" ")
    installed = installed_version(package)
    if installed != wanted:
        print(f"the tools link code of {package} {wanted}, but {package} {installed or 'none'} is installed: "
              f"apt-get install {package}={wanted}", file=log, flush=True)
        raise subprocess.CalledProcessError(1, "dpkg-query")
    files = sorted(f for f in run("dpkg-query", "-L", package).splitlines() if re.match(r"^/..", f))
    listed = WORK / f".{package}.files"
    listed.write_text("".join(f[1:] + "\n" for f in files), encoding="utf-8")
    subprocess.run(["tar", "--create", "--format=gnu", "--no-recursion", "--owner=0", "--group=0", "--numeric-owner",
                    "--mode=u=rwX,go=rX", f"--mtime=@{epoch}", "-C", "/", f"--files-from={listed}",
                    f"--file={stage}/{package}_{wanted}.tar"], stdout=log, stderr=log, check=True)
    listed.unlink()


# -- the build record ----------------------------------------------------------

def machine_files(all_facts, programs):
    """Every file of this machine that the builds ran or read: the compilers
    and the programs they run, binutils, every header an object was compiled
    from, every file linked, the release's own programs, the shared
    libraries all of these run with, and the files of base-files that the
    record and the notices read."""
    files, run_by = [], []
    for facts in all_facts:
        for program in facts["compilers"] + facts["binutils"]:
            run_by.append(program if os.path.isabs(program) else shutil.which(program) or program)
        for name in ("cc1plus", "collect2", "ld", "as", "lto-wrapper", "liblto_plugin.so"):
            run_by.append(run(facts["compilers"][0], f"-print-prog-name={name}").strip())
        deps = run("ninja", "-C", str(facts["build"]), "-t", "deps")
        files += re.findall(r"^    (/.*)$", deps, re.MULTILINE)
        files += [row[1] for row in components(facts)]
    run_by += programs
    run_by = [p for p in run_by if os.path.isabs(p) and os.path.exists(p)]
    for program in run_by:
        listed = run("ldd", program, check=False, stderr=subprocess.DEVNULL)
        files += re.findall(r"(/\S+) \(0x", listed)
    files += run_by + ["/etc/debian_version", "/etc/os-release", "/usr/share/common-licenses/GPL-3"]
    real = {os.path.realpath(f) for f in files if os.path.isabs(f) and os.path.exists(f)}
    return sorted(f for f in real if not Path(f).is_relative_to(TREE))


def write_record(path, all_facts, release, published, programs):
    """The build record, in the form of Debian's .buildinfo where it fits:
    commit, time, Debian release, presets, whether a trial, which source
    archive covers which package, every Debian package installed that held
    a file the builds ran or read, with its version and the suites of apt's
    sources that have that version, and the sums of the files made."""
    sources = {}
    packages = set()
    for facts in all_facts:
        for row in components(facts):
            packages.add(row[2])
            if row[6] != "-":
                key = f"{row[6].replace(' ', '_')}.tar: {row[4]} {row[5]}"
                sources.setdefault(key, [])
                if facts["package"] not in sources[key]:
                    sources[key].append(facts["package"])
    owners, unowned = dpkg_owners(machine_files(all_facts, programs))
    packages.update(owners)
    shown = sorted(set(run("dpkg-query", "-W", "-f=${binary:Package} ${Version}\n", *sorted(packages)).splitlines()))
    suites = apt_suites([entry.split(" ")[0] for entry in shown])
    lines = ["Format: 1.0", "Source: cpg_tools", f"Version: {release['version']}", f"Commit: {release['commit']}",
             f"Source-Date-Epoch: {release['epoch']}",
             f"Debian-Release: {Path('/etc/debian_version').read_text().strip()} ({distro()})",
             "Build-Origin: Debian", f"Build-Architecture: {run('dpkg', '--print-architecture').strip()}",
             f"Presets: {' '.join(release['presets'])}"]
    if release["trial"]:
        lines.append(f"Trial-Release: {release['trial']}")
    lines.append("Sources:")
    lines += [f" {key} in {' '.join(sources[key])}" for key in sorted(sources)]
    lines.append("Checksums-Sha256:")
    lines += [f" {sha256(p)} {p.stat().st_size} {p.name}" for p in published]
    all_suites = sorted({s for entry in shown for s in suites[entry.split(' ')[0]].split(",") if s != "-"})
    lines.append(f"Apt-Suites: {' '.join(all_suites)}")
    # A version that no suite has any more (the machine not upgraded) cannot
    # be installed from the archive by whoever rebuilds from this record.
    stale = [entry for entry in shown if suites[entry.split(" ")[0]] == "-"]
    if stale:
        say("release: warning: these packages are at versions that no suite of apt's sources has, so a rebuild "
            "can install them only from a snapshot archive; upgrade this machine before a release that others "
            "rebuild (apt-get update && apt-get upgrade):", *(f"  {entry}" for entry in stale))
    lines.append("Installed-Build-Depends:")
    for entry in shown:
        name, version = entry.split(" ")
        lines.append(f" {name} (= {version}) {suites[name]}")
    if unowned:
        lines.append("Not-From-Packages:")
        lines += [f" {file}" for file in unowned]
    lines.append("Environment:")
    lines += [f' {name}="{os.environ[name]}"' for name in ("LC_ALL", "PATH", "SOURCE_DATE_EPOCH", "TZ")]
    path.write_text("\n".join(lines) + "\n", encoding="utf-8")


def recorded_packages(record):
    """A record's packages: (name, version, suites) of Installed-Build-Depends."""
    packages, within = [], False
    for line in record.splitlines():
        if line == "Installed-Build-Depends:":
            within = True
        elif within and (match := re.match(r"^ ([^ ]+) \(= ([^ )]+)\)( ([^ ]+))?$", line)):
            packages.append((match.group(1), match.group(2), match.group(4) or "-"))
        else:
            within = False
    return packages


def other_versions(record, unused):
    """Each package of the record, but the UNUSED ones, whose installed
    version is not the recorded one, said with the suites that have it."""
    differ = []
    for name, wanted, suites in recorded_packages(record):
        installed = installed_version(name)
        if name not in unused and installed != wanted:
            where = "a suite the record does not name" if suites == "-" else suites
            differ.append(f"  {name}: {installed or 'not installed'}, the record has {wanted} (from {where})")
    return differ


# -- the run -----------------------------------------------------------------

def arguments():
    usage = ("usage: scripts/release.sh [--allow-dirty] [--preset NAME]... [--rebuild RECORD [--allow-other-versions]] "
             "[--sign KEY] [--sign-exe CERTIFICATE KEY [--timestamp URL]]")

    class Parser(argparse.ArgumentParser):
        def error(self, message):
            say(usage)
            sys.exit(2)

    parser = Parser(add_help=False)
    parser.add_argument("--allow-dirty", action="store_true")
    parser.add_argument("--allow-other-versions", action="store_true")
    parser.add_argument("--preset", action="append", default=[])
    parser.add_argument("--rebuild")
    parser.add_argument("--sign")
    parser.add_argument("--sign-exe", nargs=2)
    parser.add_argument("--timestamp")
    options = parser.parse_args()
    if options.rebuild:
        if not os.path.exists(options.rebuild):
            fail(f"no build record {options.rebuild}")
        options.rebuild = Path(os.path.realpath(options.rebuild))
    if options.sign_exe:
        for given in options.sign_exe:
            if not os.path.exists(given):
                fail(f"no {'certificate' if given == options.sign_exe[0] else 'key'} {given}")
        options.sign_exe = [os.path.realpath(given) for given in options.sign_exe]
    if options.timestamp and not options.sign_exe:
        fail("--timestamp goes with --sign-exe")
    if options.allow_other_versions and not options.rebuild:
        fail("--allow-other-versions goes with --rebuild")
    return options


def clean_environment():
    """Only SOURCE_DATE_EPOCH and GNUPGHOME are taken from the caller."""
    ignored = [name for name in IGNORED if name in os.environ]
    if ignored:
        say(f"note: the release ignores {' '.join(ignored)} of the environment")
    epoch = os.environ.get("SOURCE_DATE_EPOCH") or None
    gnupg = os.environ.get("GNUPGHOME") or os.path.join(os.environ.get("HOME", os.path.expanduser("~")), ".gnupg")
    os.environ.clear()
    os.environ.update({"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL": "C", "TZ": "UTC", "GNUPGHOME": gnupg,
                       "GIT_CONFIG_NOSYSTEM": "1", "GIT_CONFIG_GLOBAL": "/dev/null"})
    if epoch is not None and not re.fullmatch(r"[0-9]{1,11}", epoch):
        fail(f'SOURCE_DATE_EPOCH is "{epoch}": it must be a time in seconds since 1970 (digits only), '
             "or unset for the commit's time")
    return epoch


def complete(folder):
    """Whether FOLDER is a complete release: its SHA256SUMS checks and lists
    exactly its files (but a signature of it)."""
    sums = folder / "SHA256SUMS"
    if folder.is_symlink() or not folder.is_dir() or not sums.is_file():
        return False
    listed = {name: digest for digest, name in read_sums(sums.read_text(encoding="utf-8", errors="replace"))}
    present = {p.name for p in folder.iterdir()} - {"SHA256SUMS", "SHA256SUMS.asc"}
    return present == set(listed) and all((folder / n).is_file() and sha256(folder / n) == d for n, d in listed.items())


class Steps:
    """The steps of the build, each with its output in build/release/step.log,
    shown when it fails."""

    def __init__(self, out):
        self.out = out
        self.log = WORK / "step.log"

    def failed(self, what):
        say(self.log.read_text(encoding="utf-8", errors="replace").rstrip("\n"))
        fail(f"{what} failed (its output is above); {self.out}/ is as it was")

    def command(self, what, *command, cwd=None):
        with open(self.log, "wb") as log:
            status = subprocess.run(command, stdout=log, stderr=log, cwd=cwd).returncode
        if status:
            self.failed(what)

    def call(self, what, function, *args):
        with open(self.log, "w", encoding="utf-8") as log:
            try:
                function(*args, log)
            except (OSError, subprocess.CalledProcessError, tarfile.TarError, zipfile.BadZipFile) as error:
                print(error, file=log)
                log.flush()
                failed = True
            else:
                failed = False
        if failed:
            self.failed(what)


def stopped(signum, frame):
    raise Stopped(130 if signum == signal.SIGINT else 143)


def refuse_places(out, record):
    """dist/ (or rebuilt/) must be a folder that a rename can move, and a
    record must not lie where the run replaces or removes files."""
    if record:
        for place in (out, Path(f"{out}.new"), Path(f"{out}.old"), WORK):
            if place.exists() and Path(os.path.realpath(place)) in record.parents:
                fail(f"the build record lies in {place}, which a rebuild replaces: copy it and the files published "
                     "with it to another folder first; this run changed nothing")
    if out.is_symlink():
        fail(f"{out} is a symlink (to {os.readlink(out)}): the release replaces {out}/ by a rename, so it must be "
             "a folder here; move it away")
    if out.exists() and not out.is_dir():
        fail(f"{out} is not a folder: move it away")
    if out.is_dir() and os.path.ismount(out):
        fail(f"{out} is a mount point: the release replaces {out}/ by a rename, which a mount point refuses; "
             "release into a folder of the tree's own file system")
    attributes = run("lsattr", "-d", "--", str(out), check=False,
                     stderr=subprocess.DEVNULL).split(" ")[0] if out.is_dir() else ""
    if "i" in attributes or "a" in attributes:
        fail(f"{out} is immutable or append-only (lsattr): the release could not rename it; "
             f"clear that attribute (chattr -i -a {out}) first")


def recover_parked(out):
    parked = Path(f"{out}.old")
    if parked.exists() or parked.is_symlink():
        if not out.exists():
            try:
                parked.rename(out)
            except OSError:
                fail(f"{parked} holds the previous release and could not be put back as {out}/")
            say(f"note: {parked}, the previous release parked by a swap that did not finish, is {out}/ again")
        elif complete(out):
            try:
                shutil.rmtree(parked)
            except OSError:
                fail(f"{parked} (a previous release; {out}/ is complete) could not be removed")
        else:
            fail(f"{out}/ is not a complete release, and {parked} holds the previous one, parked by a swap that did "
                 "not finish: see which to keep, and remove the other")


def check_keys(options):
    """gpg signs a trial text as it will sign SHA256SUMS: with no terminal."""
    if not options.sign:
        return
    key, home = options.sign, os.environ["GNUPGHOME"]
    if subprocess.run(["gpg", "--batch", "--list-secret-keys", "--", key], stdout=subprocess.DEVNULL,
                      stderr=subprocess.DEVNULL).returncode:
        fail(f"gpg has no secret key {key} in {home}")
    trial = subprocess.run(["gpg", "--batch", "--yes", "--pinentry-mode", "error", "--local-user", key, "--armor",
                            "--detach-sign"], input="trial", stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if trial.returncode:
        fail(f"gpg cannot sign with {key} without a terminal: its passphrase is not in gpg-agent (sign anything with "
             f"the key once in the same GNUPGHOME first, or use a key without a passphrase): {trial.stderr.strip()}")


def main():
    for signum in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, stopped)
    options = arguments()
    epoch = clean_environment()
    os.chdir(TREE)
    cmakelists = Path("CMakeLists.txt")
    if not cmakelists.is_file() or not re.search(r"^project\(cpg_tools ", cmakelists.read_text(errors="replace"), re.MULTILINE):
        fail(f"{TREE} is not a tree of cpg_tools (no project(cpg_tools ...) in its CMakeLists.txt)")
    # An archive made by `git archive` has the commit and its time in this
    # file; in a work tree it holds the placeholder.
    stamp = Path(".source-commit").read_text().strip() if Path(".source-commit").is_file() else ""
    if match := re.fullmatch(r"([0-9a-f]{40}) ([0-9]+)", stamp):
        origin, commit, commit_time = "archive", match.group(1), match.group(2)
    elif run("git", "rev-parse", "--show-toplevel", check=False, stderr=subprocess.DEVNULL).strip() == str(TREE):
        origin = "git"
    else:
        fail(f"{TREE} is neither a git work tree of cpg_tools nor an unpacked source archive of it")

    # One run at a time: the lock is the first thing this run takes.
    try:
        lock = open("dist.lock", "a")
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        fail(f"another release is running in {TREE} (it holds dist.lock); this run changed nothing")
    except OSError as error:
        fail(f"cannot open {TREE}/dist.lock: {error.strerror}")

    record = options.rebuild
    out = Path("rebuilt" if record else "dist")
    refuse_places(out, record)
    recover_parked(out)

    if not shutil.which("cmake"):
        fail("missing Debian package: cmake")
    all_presets = run("scripts/presets.sh", "package", stderr=subprocess.DEVNULL, check=False).split()
    if not all_presets:
        fail("CMakePresets.json names no package preset")
    presets, published = options.preset, None
    if record:
        text = record.read_text(encoding="utf-8", errors="replace")
        fields = dict(re.findall(r"^([A-Za-z-]+): (.*)$", text, re.MULTILINE))
        if not re.fullmatch(r"[0-9a-f]{40}", fields.get("Commit", "")):
            fail(f"{record} is not a build record (no Commit)")
        if presets:
            fail("--rebuild builds the record's presets; --preset goes without it")
        presets = fields.get("Presets", "").split()
        sums = record.parent / "SHA256SUMS"
        published = sums.read_text(encoding="utf-8", errors="replace") if sums.is_file() else None
        if epoch is not None and epoch != fields.get("Source-Date-Epoch"):
            fail(f"SOURCE_DATE_EPOCH is {epoch}, the record's is {fields.get('Source-Date-Epoch')}")
        epoch = fields.get("Source-Date-Epoch")
        if not recorded_packages(text):
            fail("the build record could not be read:", f"{record} lists no package: is it a build record?")
    presets = presets or all_presets
    for preset in presets:
        if preset not in all_presets:
            fail(f"no preset {preset} in a release: {' '.join(all_presets)}")

    # Every Debian package the presets need (scripts/packages.txt, the list
    # that installs them), then the record's versions.
    purposes = ["release", *presets] + (["sign"] if options.sign or options.sign_exe else [])
    missing = subprocess.run(["scripts/packages.sh", "--missing", *purposes], stdout=subprocess.PIPE, text=True)
    if missing.returncode:
        fail("scripts/packages.sh failed")
    if missing.stdout.split():
        fail(f"missing Debian packages: {' '.join(missing.stdout.split())}",
             f"install them with: scripts/packages.sh --install {' '.join(purposes)}")
    if record:
        # From an archive git makes nothing, so its version does not count.
        differ = other_versions(text, ["git"] if origin == "archive" else [])
        # Another Debian release has none of the record's versions.
        made_on, here = fields.get("Debian-Release", ""), distro()
        if differ and not made_on.endswith(f"({here})"):
            differ.insert(0, f"  the record was made on Debian {made_on}, this machine runs {here}: "
                             "rebuild on the record's Debian release")
        if differ and not options.allow_other_versions:
            fail("this machine does not have the record's package versions; a rebuild with them gives other bytes:",
                 "other versions:", *differ,
                 "install the recorded versions (apt-get install PACKAGE=VERSION, with the suite enabled), "
                 "or go on anyway with --allow-other-versions")
        if differ:
            say("warning: rebuilding with other package versions than the record's; the bytes may differ:",
                "other versions:", *differ)
    check_keys(options)

    dirty = False
    if origin == "git":
        commit = run("git", "rev-parse", "HEAD").strip()
        commit_time = run("git", "log", "-1", "--format=%ct").strip()
        if run("git", "status", "--porcelain"):
            dirty = True
            if not options.allow_dirty:
                say(run("git", "status", "--short").rstrip("\n"))
                fail("the work tree has uncommitted changes (--allow-dirty builds it anyway)")
            say("warning: building uncommitted changes; the source archive holds the commit")
    if record and fields["Commit"] != commit:
        fail(f"the record is of commit {fields['Commit']}, and this tree is of {commit}: check that commit out, "
             "or unpack its source archive")
    epoch = int(epoch if epoch is not None else commit_time)
    os.environ["SOURCE_DATE_EPOCH"] = str(epoch)

    stage = Path(f"{out}.new")
    try:
        shutil.rmtree(WORK, ignore_errors=False) if WORK.exists() else None
        shutil.rmtree(stage) if stage.exists() else None
    except OSError:
        fail(f"the last run's {WORK} or {stage} could not be removed")
    try:
        WORK.mkdir(parents=True)
    except OSError:
        fail(f"cannot make {TREE}/{WORK}")
    try:
        stage.mkdir()
    except OSError:
        fail(f"cannot make {TREE}/{stage}")
    swapped = False
    try:
        build(options, presets, out, stage, record, published, origin, commit, epoch, dirty)
        swapped = True
    except Stopped as status:
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        shutil.rmtree(stage, ignore_errors=True)
        say(f"release: stopped; {out}/ is as it was")
        sys.exit(status.args[0])
    finally:
        if not swapped:
            shutil.rmtree(stage, ignore_errors=True)


def build(options, presets, out, stage, record, published, origin, commit, epoch, dirty):
    steps = Steps(out)
    # Every preset configured first: its facts name the version, which a tag
    # must not give to another commit.
    all_facts = []
    for preset in presets:
        build_dir = WORK / preset
        steps.command(f"configuring {preset}", "cmake", "--preset", preset, "-B", str(build_dir),
                      "-DBUILD_TESTING=OFF", "--no-warn-unused-cli")
        all_facts.append(read_facts(TREE / build_dir))
    versions = {facts["version"] for facts in all_facts}
    if len(versions) > 1:
        fail("the presets build different versions")
    version = versions.pop()
    if origin == "git" and not options.allow_dirty:
        tagged = run("git", "rev-parse", "-q", "--verify", f"refs/tags/v{version}^{{commit}}", check=False).strip()
        if tagged and tagged != commit:
            fail(f"the tag v{version} names commit {tagged}, not this one ({commit}): version {version} is released "
                 "from that commit; raise the version, or release the tag's commit")
    holder = re.search(r"^Copyright (\(c\) )?[0-9, -]+ (.+)$", Path("LICENSE").read_text(), re.MULTILINE)
    trial = None
    if dirty:
        trial = "yes (--allow-dirty), with uncommitted changes: not the files of the commit"
    elif options.allow_dirty:
        trial = "yes (--allow-dirty), from a clean work tree"
    release = {"version": version, "commit": commit, "epoch": epoch, "presets": presets, "trial": trial,
               "source_archive": f"cpg_tools-{version}-source.tar.gz", "holder": holder.group(2),
               "copyright": holder.group(0), "distro": distro()}

    # Each preset's build, and its package made from its installed files as
    # CPack would make it (same folder, name and stripping), each published
    # file with its bill of materials.
    for facts in all_facts:
        preset = facts["build"].name
        say(f"building {preset}")
        steps.command(f"building {preset}", "cmake", "--build", str(facts["build"]))
        name, contents = facts["package"], facts["build"] / "package"
        steps.command(f"installing {preset}", "cmake", "--install", str(facts["build"]), "--prefix",
                      str(contents / name), *(["--strip"] if facts["strip"] else []))
        if options.sign_exe:
            steps.call(f"signing the .exe files of {preset}", sign_exe, contents / name, options, epoch)
        steps.call(f"packing {name}", lambda log: normalise(contents / name, epoch))
        for packed in deliverables(facts, contents, stage, steps):
            steps.call(f"writing the bill of materials of {packed.name}",
                       lambda log, p=packed: write_sbom(stage / f"{stem(p.name)}.spdx.json", p, release, facts))

    if origin == "git":
        steps.call("packing the sources", git_archive, stage / release["source_archive"], version)
        steps.call(f"writing the bill of materials of {release['source_archive']}",
                   lambda log: write_sbom(stage / f"cpg_tools-{version}-source.spdx.json",
                                          stage / release["source_archive"], release, None))
    for archive in source_packages(all_facts):
        steps.call("packing the sources", pack_debian_source, archive, stage, epoch)
    programs = [shutil.which(p) for p in PROGRAMS + (("git",) if origin == "git" else ()) if shutil.which(p)]
    programs.append(os.path.realpath(sys.executable))
    made = sorted(stage.iterdir())
    steps.call("writing the build record", lambda log: write_record(
        stage / f"cpg_tools-{version}-buildinfo.txt", all_facts, release, made, programs))
    steps.call("listing the checksums", write_sums, stage)
    if options.sign:
        steps.command(f"signing SHA256SUMS with {options.sign}", "gpg", "--batch", "--yes", "--pinentry-mode", "error",
                      "--local-user", options.sign, "--armor", "--detach-sign", "--output",
                      str(stage / "SHA256SUMS.asc"), str(stage / "SHA256SUMS"))
    if not complete(stage):
        fail(f"the new release in {stage} does not check against its SHA256SUMS; {out}/ is as it was")
    swap(stage, out)
    print(f"release in {out}/ (commit {commit}, SOURCE_DATE_EPOCH={epoch}):")
    print((out / "SHA256SUMS").read_text(encoding="utf-8"), end="", flush=True)
    if published is not None:
        compare(published, out, record)


def deliverables(facts, contents, stage, steps):
    """Packs the installed files into the stage as their kind says: entries
    sorted by name, the release's time on each, owner and group 0, modes 755
    or 644; the tar.gz by GNU tar and gzip -n, the zip by zip -X -D (no
    folder entries, no owner or extra time fields). The web build's files
    (HTML: the page, and whatever else its facts name) are published each
    as it is, as the build made it, the bytes its tests checked."""
    name, kind = facts["package"], facts["package-kind"]
    if kind == "TGZ":
        packed = stage / f"{name}.tar.gz"
        steps.call(f"packing {name}", lambda log: pipeline(
            [["tar", "--create", "--format=gnu", "--sort=name", "--owner=0", "--group=0", "--numeric-owner",
              f"--mtime=@{os.environ['SOURCE_DATE_EPOCH']}", "--", name], ["gzip", "-9", "--no-name"]],
            packed, log, cwd=contents))
        return [packed]
    if kind == "ZIP":
        packed = stage / f"{name}.zip"
        listed = sorted((str(p.relative_to(contents)) for p in (contents / name).rglob("*") if p.is_file()),
                        key=os.fsencode)
        steps.call(f"packing {name}", lambda log: subprocess.run(
            ["zip", "-q", "-X", "-D", "-9", "-@", str(TREE / packed)], input="".join(f"{p}\n" for p in listed),
            text=True, cwd=contents, stdout=log, stderr=log, check=True))
        return [packed]
    if kind == "HTML":
        made = []
        for file in facts["tools"]:
            made.append(stage / file)
            steps.call(f"packing {file}", lambda log, f=file: shutil.copyfile(facts["build"] / f, stage / f))
        return made
    fail(f"no way to pack {kind}")


def sign_exe(folder, options, epoch, log):
    certificate, key = options.sign_exe
    for exe in sorted(folder.rglob("*.exe")):
        subprocess.run(["osslsigncode", "sign", "-certs", certificate, "-key", key, "-h", "sha256", "-time", str(epoch),
                        *(["-t", options.timestamp] if options.timestamp else []), "-in", str(exe),
                        "-out", f"{exe}.signed"], stdout=log, stderr=log, check=True)
        os.replace(f"{exe}.signed", exe)


def git_archive(archive, version, log):
    pipeline([["git", "-c", "core.autocrlf=false", "-c", "core.eol=lf", "-c", "tar.umask=0022", "archive",
               "--format=tar", f"--prefix=cpg_tools-{version}/", "HEAD"], ["gzip", "-9", "--no-name"]], archive, log)


def write_sums(stage, log):
    names = sorted((p.name for p in stage.iterdir()), key=os.fsencode)
    (stage / "SHA256SUMS").write_text("".join(f"{sha256(stage / n)}  {n}\n" for n in names), encoding="utf-8")


def distro():
    """The purl's distribution: Debian's codename of this machine."""
    text = Path("/etc/os-release").read_text()
    match = re.search(r'^VERSION_CODENAME="?([^"\n]*)"?$', text, re.MULTILINE)
    return match.group(1) if match else "unknown"


def architectures_of(rows):
    """The architecture of each linked package that dpkg names without one."""
    names = sorted({row[2] for row in rows if ":" not in row[2]})
    shown = run("dpkg-query", "-W", "-f=${Package} ${Architecture}\n", *names) if names else ""
    return dict(line.split(" ") for line in shown.splitlines())


def swap(stage, out):
    """The release takes OUT's place by renames, which no signal interrupts."""
    for signum in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, signal.SIG_IGN)
    parked = Path(f"{out}.old")
    if out.exists():
        try:
            out.rename(parked)
        except OSError as error:
            fail(f"{out}/ could not be moved aside ({error.strerror}); it is as it was")
    try:
        stage.rename(out)
    except OSError as error:
        if parked.exists():
            try:
                parked.rename(out)
            except OSError:
                fail(f"the new release could not become {out}/ ({error.strerror}), nor could the previous one be put "
                     f"back: it is in {parked}")
        fail(f"the new release could not become {out}/ ({error.strerror}); {out}/ is as it was")
    try:
        shutil.rmtree(parked) if parked.exists() else None
    except OSError:
        say(f"warning: the previous release is still in {parked}: remove it")
    for signum in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, signal.SIG_DFL)


def compare(published, out, record):
    """A rebuild: each file published with the record, but the record itself,
    compared with the one made here."""
    same, differ, not_made = [], [], []
    for digest, name in read_sums(published):
        if not name or name == record.name:
            continue
        if not (out / name).is_file():
            not_made.append(name)
        elif sha256(out / name) == digest:
            same.append(name)
        else:
            differ.append(name)
    print(f"rebuilt: {len(same)} published files are the same bytes"
          + (f"; not made here: {' '.join(not_made)}" if not_made else ""), flush=True)
    if differ:
        fail(f"these files differ from the published ones: {' '.join(differ)}")


if __name__ == "__main__":
    try:
        main()
    except Stopped as status:
        say("release: stopped before it changed anything")
        sys.exit(status.args[0])
