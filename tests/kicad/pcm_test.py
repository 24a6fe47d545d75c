#!/usr/bin/python3
"""The KiCad plugin as a package of KiCad's Plugin and Content Manager (tools/pcm-package,
what `make pcm` builds), installed where that KiCad's PCM puts it and run from there.

usage: pcm_test.py 6|9|10

The package is checked as KiCad takes it: valid against that KiCad's own PCM schema (and the
system's); the layout of a plugin package (metadata.json, plugins/ with the plugin's files
and nothing else, resources/icon.png of 64 x 64); its version the project's; the repository
files agreeing with the zip (SHA-256, sizes). Then it is unpacked as KiCad's PCM unpacks it
("Install from File"): each file under plugins/ or resources/ of the zip goes to
<3rdparty>/<that folder>/<identifier, dots made underscores>/, where <3rdparty> is
~/.local/share/kicad/<major.minor>/3rdparty for a user whose KiCad sets nothing else
(PATHS::GetDefault3rdPartyPath). In that KiCad's Python: KiCad's own plugin loader
(pcbnew.LoadPlugins, given <3rdparty>/plugins as the PCB editor gives it) imports it from
there without an error, and `python3 -m netspan_lengths` run there writes a demo board's
lengths file byte for byte as the plugin of the source tree does in that KiCad (and, for
KiCad 6 and 9, as tools/kicad-lengths computes by that KiCad's rule).

KiCad 6 is Debian's; 9 runs through build/kicad9/run (tools/install-kicad9); 10 inside its
root (NETSPAN_KICAD10_ROOT, default build/kicad10) through tools/kicad10-run. Exits 77
(SKIPPED in ctest) when that KiCad, python3-jsonschema or the demo board is missing.
"""

import glob
import hashlib
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile

SKIP = 77
HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.abspath(os.environ.get("NETSPAN_SOURCE", os.path.join(HERE, "..", "..")))
BUILD = os.environ.get("NETSPAN_BUILD", os.path.join(SOURCE, "build"))
VERSION = os.environ.get("NETSPAN_VERSION", "")
DEMOS = os.environ.get("NETSPAN_KICAD_DEMOS", "/usr/share/kicad/demos")
BOARD = os.path.join(DEMOS, "stickhub", "StickHub.kicad_pcb")     # arcs, vias, segments
PACKAGER = os.path.join(SOURCE, "tools", "pcm-package")
REFERENCE = os.path.join(SOURCE, "tools", "kicad-lengths")
PLUGIN = os.path.join(SOURCE, "kicad", "netspan_lengths")
IDENTIFIER = "netspan.lengths"


class KiCad:
    """Runs programs with one KiCad's Python; scratch() is a folder that KiCad sees too, at
    inside(path)."""

    def __init__(self, major):
        self.major = major
        self.prefix, self.root, self.env = [], "/", {}
        if major == 9:
            run = os.environ.get("NETSPAN_KICAD9_RUN", os.path.join(BUILD, "kicad9", "run"))
            self.prefix, self.root = [run], os.path.dirname(run)
            self.missing = None if os.access(run, os.X_OK) else "no KiCad 9 run script " + run
        elif major == 10:
            run = os.environ.get("NETSPAN_KICAD10_RUN",
                                 os.path.join(SOURCE, "tools", "kicad10-run"))
            self.root = os.path.abspath(os.environ.get("NETSPAN_KICAD10_ROOT",
                                                       os.path.join(BUILD, "kicad10")))
            self.prefix = [run, self.root]
            if not os.access(run, os.X_OK):
                self.missing = "no " + run
            elif not os.access(os.path.join(self.root, "usr", "bin", "kicad-cli"), os.X_OK):
                self.missing = "no KiCad 10 root " + self.root + " (tools/install-kicad10)"
            else:
                self.missing = None
        else:
            self.missing = None

    def scratch(self):
        base = os.path.join(self.root, "tmp") if self.major == 10 else None
        return tempfile.mkdtemp(prefix="netspan-pcm-", dir=base)

    def inside(self, path):
        return "/" + os.path.relpath(path, self.root) if self.major == 10 else path

    def run(self, home, folder, *command):
        """command run in folder (both host paths) with HOME=home, in this KiCad."""
        env = dict(os.environ, HOME=home, PYTHONDONTWRITEBYTECODE="1")
        if self.major == 10:
            env["KICAD10_HOME"] = self.inside(home)
        inner = ["sh", "-c", 'cd "$1" && shift && exec "$@"', "sh", self.inside(folder)]
        return subprocess.run(self.prefix + inner + list(command), env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)


LOADER = r"""
import json, sys
import pcbnew
third = sys.argv[1]
pcbnew.LoadPlugins(None, None, third)
from netspan_lengths import lengths
loaded = pcbnew.KICAD_PLUGINS.get("netspan_lengths", {})
print(json.dumps({"version": pcbnew.GetMajorMinorVersion(), "rule": lengths.running_rule(),
                  "trace": pcbnew.FULL_BACK_TRACE, "loaded": loaded.get("filename"),
                  "lengths": lengths.__file__}))
"""


class Failures:
    def __init__(self):
        self.count = 0

    def check(self, condition, what):
        if not condition:
            self.count += 1
            print("FAIL: " + what)
        return condition


def png_size(data):
    # The IHDR chunk follows the 8-byte signature: length, type, width, height.
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    return struct.unpack(">II", data[16:24])


def unpack_as_pcm(zip_path, third):
    """What KiCad's PCM does with the archive (PCM_TASK_MANAGER::extract): files of its
    package folders go to <third>/<folder>/<identifier with dots as underscores>/..., files
    in the archive's root (metadata.json) and folders stay out."""
    clean = IDENTIFIER.replace(".", "_")
    with zipfile.ZipFile(zip_path) as archive:
        for entry in archive.infolist():
            parts = entry.filename.split("/")
            if entry.is_dir() or len(parts) < 2 or parts[0] not in (
                    "plugins", "resources", "footprints", "symbols", "3dmodels", "colors",
                    "template", "scripts", "design_blocks"):
                continue
            target = os.path.join(third, parts[0], clean, *parts[1:])
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "wb") as f:
                f.write(archive.read(entry))


def main(argv):
    if len(argv) != 2 or argv[1] not in ("6", "9", "10"):
        sys.stderr.write(__doc__)
        return 2
    kicad = KiCad(int(argv[1]))
    if kicad.missing:
        print("SKIPPED: " + kicad.missing)
        return SKIP
    if not os.path.exists(BOARD):
        print("SKIPPED: no demo board " + BOARD)
        return SKIP
    try:
        import jsonschema   # noqa: F401 (the packager validates with it)
    except ImportError:
        print("SKIPPED: python3-jsonschema is missing (tools/install-deps installs it)")
        return SKIP
    failures = Failures()
    scratch = kicad.scratch()
    try:
        # --- the package and the repository files --------------------------------------------
        out = os.path.join(scratch, "pcm")
        built = subprocess.run(["/usr/bin/python3", PACKAGER, "--version", VERSION,
                                "--schemas", "/", "--schemas", kicad.root, out],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if not failures.check(built.returncode == 0, "pcm-package failed: %s"
                              % built.stderr.decode()):
            return 1
        print(built.stdout.decode().strip())
        own = glob.glob(os.path.join(kicad.root, "usr", "share", "kicad", "schemas",
                                     "pcm.v*.schema.json"))
        failures.check(own and all(path in built.stdout.decode() for path in own),
                       "not validated against KiCad %d's own schemas %s" % (kicad.major, own))
        zip_path = os.path.join(out, "netspan-kicad-plugin-%s.zip" % VERSION)
        with zipfile.ZipFile(zip_path) as archive:
            names = sorted(archive.namelist())
            files = sorted(n for n in os.listdir(PLUGIN) if n.endswith((".py", ".png")))
            failures.check(names == sorted(["metadata.json", "resources/icon.png"] +
                                           ["plugins/" + n for n in files]),
                           "the archive holds %s" % names)
            meta = json.loads(archive.read("metadata.json"))
            icon = archive.read("resources/icon.png")
            unpacked = sum(i.file_size for i in archive.infolist() if "/" in i.filename)
        failures.check(png_size(icon) == (64, 64), "icon.png is %s" % (png_size(icon),))
        failures.check(meta["identifier"] == IDENTIFIER and meta["type"] == "plugin",
                       "metadata: %s" % meta)
        version = meta["versions"]
        failures.check(len(version) == 1 and version[0]["version"] == VERSION
                       and version[0]["kicad_version"] == "6.0"
                       and version[0]["runtime"] == "swig",
                       "metadata versions: %s (project %s)" % (version, VERSION))
        with open(os.path.join(out, "packages.json"), "rb") as f:
            packages_bytes = f.read()
        listed = json.loads(packages_bytes)["packages"]
        with open(zip_path, "rb") as f:
            zip_bytes = f.read()
        offered = listed[0]["versions"][0] if len(listed) == 1 else {}
        failures.check(offered.get("download_sha256") == hashlib.sha256(zip_bytes).hexdigest()
                       and offered.get("download_size") == len(zip_bytes)
                       and offered.get("install_size") == unpacked
                       and offered.get("download_url", "").endswith(os.path.basename(zip_path)),
                       "packages.json does not describe the zip: %s" % offered)
        with open(os.path.join(out, "repository.json")) as f:
            repository = json.load(f)
        failures.check(repository["packages"]["sha256"] ==
                       hashlib.sha256(packages_bytes).hexdigest(),
                       "repository.json's packages.json SHA-256")
        with open(os.path.join(out, "resources.zip"), "rb") as f:
            resources = f.read()
        failures.check(repository["resources"]["sha256"] == hashlib.sha256(resources).hexdigest(),
                       "repository.json's resources.zip SHA-256")
        with zipfile.ZipFile(os.path.join(out, "resources.zip")) as archive:
            failures.check(archive.namelist() == [IDENTIFIER + "/icon.png"],
                           "resources.zip holds %s" % archive.namelist())

        # --- installed where that KiCad's PCM puts it, run from there -------------------------
        home = os.path.join(scratch, "home")
        os.makedirs(home)
        asked = kicad.run(home, scratch, "/usr/bin/python3", "-c",
                          "import pcbnew; print(pcbnew.GetMajorMinorVersion())")
        if not failures.check(asked.returncode == 0, "KiCad %d's Python: %s"
                              % (kicad.major, asked.stderr.decode()[-2000:])):
            return 1
        series = asked.stdout.decode().split()[-1]
        failures.check(series.split(".")[0] == str(kicad.major), "KiCad %s" % series)
        third = os.path.join(home, ".local", "share", "kicad", series, "3rdparty")
        unpack_as_pcm(zip_path, third)
        installed = os.path.join(third, "plugins", "netspan_lengths")
        failures.check(sorted(os.listdir(installed)) == files, "installed: %s"
                       % os.listdir(installed))
        failures.check(os.path.isfile(os.path.join(third, "resources", "netspan_lengths",
                                                   "icon.png")), "no icon in resources")

        loader = kicad.run(home, scratch, "/usr/bin/python3", "-c", LOADER,
                           kicad.inside(os.path.join(third, "plugins")))
        if failures.check(loader.returncode == 0, "KiCad's loader: %s"
                          % loader.stderr.decode()[-2000:]):
            report = json.loads(loader.stdout.decode().strip().split("\n")[-1])
            print("KiCad %s loaded %s" % (report["version"], report["loaded"]))
            failures.check(report["trace"] == "", "KiCad's loader says: %s" % report["trace"])
            failures.check(report["loaded"] == kicad.inside(installed),
                           "KiCad loaded the plugin from %s" % report["loaded"])
            failures.check(os.path.dirname(report["lengths"]) == kicad.inside(installed),
                           "its lengths module came from %s" % report["lengths"])

        board = os.path.join(scratch, "StickHub.kicad_pcb")
        shutil.copy(BOARD, board)
        written = os.path.join(scratch, "installed.lengths")
        result = kicad.run(home, os.path.join(third, "plugins"), "/usr/bin/python3", "-m",
                           "netspan_lengths", kicad.inside(board), kicad.inside(written))
        failures.check(result.returncode == 0, "the installed plugin's command line: %s"
                       % result.stderr.decode()[-2000:])
        tree = os.path.join(scratch, "tree")
        shutil.copytree(PLUGIN, os.path.join(tree, "netspan_lengths"))
        expected = os.path.join(scratch, "tree.lengths")
        result = kicad.run(home, tree, "/usr/bin/python3", "-m", "netspan_lengths", kicad.inside(board),
                           kicad.inside(expected))
        failures.check(result.returncode == 0, "the source tree's plugin: %s"
                       % result.stderr.decode()[-2000:])
        if os.path.exists(written) and os.path.exists(expected):
            with open(written, "rb") as f:
                mine = f.read()
            with open(expected, "rb") as f:
                theirs = f.read()
            failures.check(mine == theirs and mine.count(b"\n") > 10,
                           "the installed plugin wrote another file than the source tree's")
            if kicad.major in (6, 9) and loader.returncode == 0:
                reference = subprocess.run([REFERENCE, "--rule", report["rule"], board],
                                           stdout=subprocess.PIPE).stdout
                failures.check(mine == reference, "not tools/kicad-lengths --rule %s's file"
                               % report["rule"])
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    print("KiCad %d: %s" % (kicad.major, "%d failure(s)" % failures.count if failures.count
                            else "the package installs and runs"))
    return 1 if failures.count else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
