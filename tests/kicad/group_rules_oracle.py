#!/usr/bin/python3
"""The colour groups copied as KiCad rules, judged by KiCad's own DRC: the same verdicts as the
Colour groups tab.

usage: group_rules_oracle.py

On the USB hub demo (Debian's kicad-demos: StickHub, eight USB pairs), colour groups are
made with gap and difference bounds that some nets break; the match window's text
(netspan_group_rules, the window's own code) is pasted into the board's rule file after its
(version 1) line, and KiCad 9's DRC (kicad-cli, tools/install-kicad9) and, where its root is
there, KiCad 10's (tools/install-kicad10) are run on a copy. Every skew violation KiCad
reports must be one the tab shows red, and the other way round:
- a signal over its group's gap bound: its group's rule, on that net;
- a pair over its difference bound, in a group without a gap bound: the pair's rule, on the
  shorter net (its skew to the longer is the difference);
and no other. A case in which KiCad finds nothing fails, as a test that proves nothing.
KiCad's answers are cached by the content of what it was given.

Exits 77 (SKIPPED in ctest) when KiCad 9 or the demo is missing. Paths from the environment:
  NETSPAN_KICAD9_RUN    KiCad 9's run script
  NETSPAN_GROUP_RULES   tests/support/group_rules.cc
  NETSPAN_KICAD_DEMOS   Debian's kicad-demos boards
  NETSPAN_KICAD10_ROOT  KiCad 10's root (optional)
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kicad10  # noqa: E402

SKIP = 77
KICAD9_RUN = os.environ.get("NETSPAN_KICAD9_RUN", "")
GROUP_RULES = os.environ.get("NETSPAN_GROUP_RULES", "")
DEMOS = os.environ.get("NETSPAN_KICAD_DEMOS", "/usr/share/kicad/demos")
MESSAGE = re.compile(r"\(rule '(.*)' max skew ")
COLOURS = ["Grey", "Red", "Magenta", "Green", "Cyan", "Yellow"]

# (what, groups: (colour, max gap, max difference, nets)); netspan's lengths follow the rule
# of the KiCad that judges.
PAIRS = ["/U1D", "/U2D", "/U3D", "/U4D", "/U5D", "/U6D", "/U7D", "/D"]
CASES = [
    ("gaps of two groups, differences of a third", [
        (0, "3", "", ["/U1D+", "/U1D-", "/U2D+", "/U2D-", "/U5D+", "/U5D-"]),
        (1, "0.02mm", "", ["/U3D+", "/U3D-", "/U4D+", "/U4D-"]),
        (2, "", "0.05", [p + s for p in ["/U6D", "/U7D", "/D"] for s in "+-"]),
    ]),
    ("a gap with a tighter difference, written as a comment", [
        (0, "1", "0.01", [p + s for p in PAIRS[:4] for s in "+-"]),
        (3, "", "30um", [p + s for p in PAIRS[4:] for s in "+-"]),
    ]),
]


def fragment_and_tab(board, rule, groups):
    groups_text = "".join("%d\t%s\t%s\t%s\n" % (c, gap, diff, "\t".join(nets))
                   for c, gap, diff, nets in groups)
    result = subprocess.run([GROUP_RULES, board, rule], input=groups_text.encode(),
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True)
    text, tab = result.stdout.decode("utf-8").split("\f\n")
    return text, [line.split("\t") for line in tab.splitlines()]


def expected_violations(tab, groups):
    gapped = {c for c, gap, _, _ in groups if gap}
    rules = set()
    for row in tab:
        colour = COLOURS[int(row[1])]
        if row[0] == "member" and row[3] == "1":
            rules.add((colour + " group", row[2]))
        if row[0] == "pair" and row[6] == "1" and int(row[1]) not in gapped:
            shorter = row[2] if float(row[4]) < float(row[5]) else row[3]
            rules.add((colour + " pair " + row[2] + " / " + row[3], shorter))
    return rules


def kicad_violations(report):
    found = set()
    for v in report["violations"]:
        if v["type"] != "skew_out_of_range":
            continue
        m = MESSAGE.search(v["description"])
        assert m, v["description"]
        name = m.group(1)
        assert name.startswith("netspan "), name
        # "netspan Grey group: max gap 3 mm" -> "Grey group"
        key = name[len("netspan "):name.index(": max ")]
        nets = [re.search(r"\[(.*)\]", i["description"]).group(1) for i in v["items"]]
        found.add((key, nets[0]))
    return found


def drc9(folder, board):
    out = os.path.join(folder, "drc.json")
    subprocess.run([KICAD9_RUN, "kicad-cli", "pcb", "drc", "--format", "json", "--severity-all",
                    "-o", out, board], env=dict(os.environ, HOME=folder),
                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    with open(out) as f:
        return json.load(f)


def drc10(folder, board):
    with kicad10.scratch() as (outside, inside):
        for name in os.listdir(folder):
            shutil.copy(os.path.join(folder, name), outside)
        copy = kicad10.inside(os.path.join(outside, os.path.basename(board)), outside, inside)
        kicad10.run(["env", "HOME=" + inside, "kicad-cli", "pcb", "drc", "--format", "json",
                     "--severity-all", "-o", inside + "/drc.json", copy],
                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        with open(os.path.join(outside, "drc.json")) as f:
            return json.load(f)


def judged(kicad, run, source, rules_text):
    """KiCad's report on a copy of the board with the rules, cached by content."""
    folder = tempfile.mkdtemp(prefix="netspan-group-rules-")
    try:
        board = os.path.join(folder, "StickHub.kicad_pcb")
        shutil.copy(source, board)
        shutil.copy(os.path.splitext(source)[0] + ".kicad_pro", folder)
        with open(os.path.join(folder, "StickHub.kicad_dru"), "w", encoding="utf-8") as f:
            f.write("(version 1)\n" + rules_text)
        key = kicad10.content_key(kicad10.board_files(board), ["group_rules", kicad])
        return kicad10.cached(key, lambda: run(folder, board))
    finally:
        shutil.rmtree(folder)


def main():
    board = os.path.join(DEMOS, "stickhub", "StickHub.kicad_pcb")
    if not os.path.exists(KICAD9_RUN) or not os.path.exists(board) or not GROUP_RULES:
        print("SKIPPED: needs KiCad 9 (%s), the StickHub demo (%s) and netspan_group_rules"
              % (KICAD9_RUN or "NETSPAN_KICAD9_RUN", board))
        return SKIP
    kicads = [("KiCad 9", "kicad9", drc9)]
    why_not = kicad10.missing()
    if why_not:
        print("KiCad 10 not asked: " + why_not)
    else:
        kicads.append(("KiCad 10 " + kicad10.version(), "kicad10", drc10))
    failures = 0
    for what, groups in CASES:
        for kicad, rule, run in kicads:
            text, tab = fragment_and_tab(board, rule, groups)
            expected = expected_violations(tab, groups)
            report = judged(kicad, run, board, text)
            errors = [v["description"] for v in report.get("violations", [])
                      if "rule" in v["type"] and "DRC rules" in v["description"]]
            found = kicad_violations(report)
            ok = found == expected and expected and not errors
            print("%s: %s: %d violations, %s" % (kicad, what, len(found),
                                                 "as the tab" if ok else "DIFFERENT"))
            if not ok:
                failures += 1
                print("  only KiCad: %s\n  only the tab: %s\n  errors: %s\n%s"
                      % (sorted(found - expected), sorted(expected - found), errors, text))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
