# netspan-lengths as a user runs it: its outputs equal tools/kicad-lengths' byte for byte
# for every rule, the project beside a board counts, and every failure has a clear
# message and its exit status. No display needed.
set -u
bin=${NETSPAN_LENGTHS:?}
fixtures=${NETSPAN_FIXTURES:?}/kicad
reference=${NETSPAN_SOURCE:?}/tools/kicad-lengths
tmp=$(mktemp -d /tmp/netspan-cli-XXXXXX)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# expect STATUS STDERR-PIECE ARGS...: the exit status, and a piece of the message (if any).
expect() {
  local status=$1 piece=$2
  shift 2
  "$bin" "$@" >"$tmp/out" 2>"$tmp/err"
  local got=$?
  [ "$got" = "$status" ] || fail "netspan-lengths $*: exit status $got, not $status"
  [ -z "$piece" ] || grep -qF -- "$piece" "$tmp/err" || fail "netspan-lengths $*: no '$piece' in: $(cat "$tmp/err")"
}

"$bin" --help >"$tmp/help" || fail "--help failed"
grep -qF -- "--rule RULE" "$tmp/help" || fail "--help says nothing of --rule"
expect 2 "usage:"
expect 2 "unknown rule 'kicad7'" --rule kicad7 "$fixtures/vias4.kicad_pcb"
expect 2 "--rule needs a rule" "$fixtures/vias4.kicad_pcb" --rule
expect 2 "unknown option '--part'" --part "$fixtures/vias4.kicad_pcb"
expect 2 "one board at a time, not 2" "$fixtures/vias4.kicad_pcb" "$fixtures/nostackup.kicad_pcb"
grep -qF "usage:" "$tmp/err" || fail "two boards: no usage line"
expect 2 "no board given" --rule kicad9
[ "$("$bin" --version)" = "netspan-lengths ${NETSPAN_VERSION:?}" ] || fail "--version: $("$bin" --version)"
expect 1 "$tmp/none.kicad_pcb: No such file or directory" "$tmp/none.kicad_pcb"
expect 1 "is a directory" "$tmp"
head -c 2000 "$fixtures/vias4.kicad_pcb" >"$tmp/cut.kicad_pcb"
expect 1 "cut off at line" "$tmp/cut.kicad_pcb"
sed 's/(size 0.6)/(size big)/' "$fixtures/vias4.kicad_pcb" >"$tmp/bad.kicad_pcb"
expect 1 "damaged board at line 35: a via size is not a number" "$tmp/bad.kicad_pcb"
printf 'A 1.5\nB 2\n' >"$tmp/a.lengths"
expect 1 "not a KiCad or EAGLE board" "$tmp/a.lengths"
printf '(kicad_sch (version 20231120) (generator eeschema))\n' >"$tmp/s.kicad_sch"
expect 1 "a KiCad schematic, not a board" "$tmp/s.kicad_sch"
if [ "$(id -u)" != 0 ]; then
  cp "$fixtures/vias4.kicad_pcb" "$tmp/locked.kicad_pcb" && chmod 000 "$tmp/locked.kicad_pcb"
  expect 1 "Permission denied" "$tmp/locked.kicad_pcb"
fi
# A full disk fails every output, the board's lengths as much as --help and --version.
if [ -e /dev/full ]; then
  for args in "$fixtures/vias4.kicad_pcb" --help --version; do
    "$bin" $args >/dev/full 2>"$tmp/err"
    [ $? = 1 ] && grep -qF "cannot write" "$tmp/err" || fail "$args: a full disk is not reported"
  done
fi

# The outputs, byte for byte against the independent reference, for every rule but KiCad
# 10's, which KiCad 10's own DRC judges (kicad.oracle.kicad10).
# (The lengths file is the table's total, rounded: once per board is enough for it.)
for board in vias4 nostackup noheight; do
  for args in "" "--parts --rule tracks" "--parts --rule kicad6" "--parts --rule kicad8" \
              "--parts --rule kicad9"; do
    "$bin" $args "$fixtures/$board.kicad_pcb" >"$tmp/ours" || fail "netspan-lengths $args $board failed"
    python3 "$reference" $args "$fixtures/$board.kicad_pcb" >"$tmp/theirs" ||
      fail "kicad-lengths $args $board failed"
    cmp -s "$tmp/ours" "$tmp/theirs" || fail "netspan-lengths $args $board differs from kicad-lengths"
  done
done

# Hand-worked lines: the file's own rule (a KiCad 9 file), the table's fields, the project.
grep -qx 'THRU_F_IN1 20.000' <("$bin" "$fixtures/vias4.kicad_pcb") || fail "vias4 by KiCad 9"
grep -qx 'THRU_F_IN1 21.570' <("$bin" --rule=kicad6 "$fixtures/vias4.kicad_pcb") || fail "vias4 by KiCad 6"
head -n 1 <("$bin" --parts "$fixtures/vias4.kicad_pcb") |
  grep -qx $'name\ttracks\tvias\tvia length\tpad-to-die\ttotal' || fail "no heading in the table"
grep -qx $'DIE\t10.000000\t0\t0.000000\t1.750000\t11.750000' <("$bin" --parts "$fixtures/vias4.kicad_pcb") ||
  fail "the table's fields"
grep -qx 'THRU 20.000' <("$bin" "$fixtures/noheight.kicad_pcb") || fail "the project's via heights"
cp "$fixtures/noheight.kicad_pcb" "$tmp/alone.kicad_pcb"
grep -qx 'THRU 21.570' <("$bin" "$tmp/alone.kicad_pcb") || fail "via heights without a project"
# A board is told by its content, not its name: board.pcb opens board.kicad_pro, as in KiCad.
cp "$fixtures/noheight.kicad_pcb" "$tmp/named.pcb"
cp "$fixtures/noheight.kicad_pro" "$tmp/named.kicad_pro"
grep -qx 'THRU 20.000' <("$bin" "$tmp/named.pcb") || fail "the project of a board named .pcb"

# --check: the board's own rules beside it, one line per broken limit, exit 1 when any.
# Worked by hand on vias4 (a KiCad 9 file): THRU_F_B is 21.570 by KiCad 9 and all three
# THRU nets are by KiCad 6 (full spans); BLIND_F_IN2's via, filed under F.Cu, is 1.244;
# the two VIA_IN_PAD nets differ by 0.326.
mkdir "$tmp/check"
cp "$fixtures/vias4.kicad_pcb" "$tmp/check/"
board=$tmp/check/vias4.kicad_pcb
expect 0 "no length rule checked (the board has none): none of the 14 nets judged" --check "$board"
[ -s "$tmp/out" ] && fail "--check without rules printed: $(cat "$tmp/out")"
# What it read goes to standard error, one line per file, whether there or not.
grep -qxF "netspan-lengths: board: $board (14 nets, lengths: KiCad 9 DRC)" "$tmp/err" &&
  grep -qxF "netspan-lengths: project file: none (${board%.kicad_pcb}.kicad_pro)" "$tmp/err" &&
  grep -qxF "netspan-lengths: rule file: none (${board%.kicad_pcb}.kicad_dru)" "$tmp/err" ||
  fail "--check without rules does not say what it read: $(cat "$tmp/err")"
cat >"$tmp/check/vias4.kicad_dru" <<'RULES'
(version 1)
(rule "short" (condition "A.NetName == 'THRU_*'") (constraint length (max 20.5mm)))
(rule "front vias" (layer "F.Cu") (condition "A.Type == 'Via' && A.NetName == 'BLIND_F_IN2'")
  (constraint length (max 1mm)))
(rule "pair" (condition "A.NetName == 'VIA_IN_PAD*'") (constraint skew (max 0.2mm)))
(rule "unknown" (condition "A.Foo('x')") (constraint length (max 1mm)))
(rule "clear" (constraint clearance (min 0.2mm)))
RULES
expect 1 "rule 'unknown': KiCad has no function Foo()" --check "$board"
# short takes the 3 THRU nets, front vias 1, pair the 2 VIA_IN_PAD nets: 6 of the 14.
grep -qxF "netspan-lengths: rule file: ${board%.kicad_pcb}.kicad_dru (4 length rules, 1 about other things)" "$tmp/err" &&
  grep -qxF "netspan-lengths: checked 4 length rules as KiCad 9's DRC does, on 6 of the 14 nets: 0 passed, 3 failed, 1 taking no net" "$tmp/err" ||
  fail "--check does not count what it judged: $(cat "$tmp/err")"
printf '%s\t%s\t%s\t%s\t%s\n' short length THRU_F_B 21.570 'max 20.500' \
  'front vias' length BLIND_F_IN2 1.244 'max 1.000' pair skew VIA_IN_PAD_BLIND -0.326 'max 0.200' |
  cmp -s - "$tmp/out" || fail "--check by KiCad 9: $(cat "$tmp/out")"
expect 1 "" --check --rule kicad6 "$board"
[ "$(grep -c $'^short\tlength\tTHRU_' "$tmp/out")" = 3 ] || fail "--check by KiCad 6: $(cat "$tmp/out")"
# Only what passes: exit 0. A rule file KiCad would refuse fails the check, never passes it.
printf '(version 1)\n(rule "long" (constraint length (max 100mm)))\n' >"$tmp/check/vias4.kicad_dru"
expect 0 "" --check "$board"
printf '(version 1)\n(rule "long" (constraint length (max 100 mm)))\n' >"$tmp/check/vias4.kicad_dru"
expect 1 "vias4.kicad_dru: line 2" --check "$board"
grep -qF "no length rule checked (the rule file is refused)" "$tmp/err" ||
  fail "--check on a refused rule file does not say nothing was checked: $(cat "$tmp/err")"
# A rule file with no length rule at all checks nothing, and says so.
printf '(version 1)\n(rule "clear" (constraint clearance (min 0.2mm)))\n' >"$tmp/check/vias4.kicad_dru"
expect 0 "no length rule checked (the board has none)" --check "$board"
# A rule or project file that stands but cannot be read fails the check, saying why.
rm "$tmp/check/vias4.kicad_dru"
ln -s nowhere "$tmp/check/vias4.kicad_dru"
expect 1 "vias4.kicad_dru: the rule file cannot be read: the file is a symbolic link that points nowhere" --check "$board"
rm "$tmp/check/vias4.kicad_dru"
ln -s vias4.kicad_dru "$tmp/check/vias4.kicad_dru"
expect 1 "the rule file cannot be read: the path goes round in a loop of symbolic links" --check "$board"
rm "$tmp/check/vias4.kicad_dru"
ln -s vias4.kicad_pro "$tmp/check/vias4.kicad_pro"
expect 1 "vias4.kicad_pro: the project file cannot be read: the path goes round" --check "$board"
rm "$tmp/check/vias4.kicad_pro"
# A rule netspan cannot evaluate never passes silently: exit 3 when nothing else fails, 1
# when a limit is broken too, 0 when KiCad would not check it either.
printf '(version 1)\n(rule "long" (constraint length (max 100mm)))\n(rule "sheet" (condition "A.memberOfSheet(%s)") (constraint length (max 1mm)))\n' "'/x/'" >"$tmp/check/vias4.kicad_dru"
expect 3 'rule "sheet" not checked' --check "$board"
[ -s "$tmp/out" ] && fail "--check printed a violation for an unchecked rule: $(cat "$tmp/out")"
sed -i 's/max 100mm/max 1mm/' "$tmp/check/vias4.kicad_dru"
expect 1 'rule "sheet" not checked' --check "$board"
printf '(version 1)\n(rule "sheet" (severity ignore) (condition "A.memberOfSheet(%s)") (constraint length (max 1mm)))\n' "'/x/'" >"$tmp/check/vias4.kicad_dru"
expect 0 "" --check "$board"
# A layer clause may name a layer as the board's own table does (KiCad 7 on).
sed 's/(0 "F.Cu" signal)/(0 "F.Cu" signal "Top")/' "$fixtures/vias4.kicad_pcb" >"$tmp/check/vias4.kicad_pcb"
printf '(version 1)\n(rule "top" (layer "Top") (condition "A.NetName == %s") (constraint length (max 1mm)))\n' "'THRU_F_B'" >"$tmp/check/vias4.kicad_dru"
expect 1 "" --check "$board"
grep -q $'^top\tlength\tTHRU_F_B\t' "$tmp/out" || fail "--check by the board's layer name: $(cat "$tmp/out" "$tmp/err")"
cp "$fixtures/vias4.kicad_pcb" "$tmp/check/"
# A chain of 256 terms is read, not refused as nesting.
{
  printf '(version 1)\n(rule "chain" (condition "'
  for i in $(seq 255); do printf "A.NetName == 'n%d' || " "$i"; done
  printf "A.NetName == 'THRU_F_B'\") (constraint length (max 1mm)))\n"
} >"$tmp/check/vias4.kicad_dru"
expect 1 "" --check "$board"
printf '%s\t%s\t%s\t%s\t%s\n' chain length THRU_F_B 21.570 'max 1.000' | cmp -s - "$tmp/out" ||
  fail "--check on a chain of 256: $(cat "$tmp/out" "$tmp/err")"
expect 2 "--parts and --check go separately" --parts --check "$board"
# A megabyte word in the rule file: its message quotes the word's start, on one short line.
{ printf '(version 1)\n(rule "a" (layer '; head -c 1000000 /dev/zero | tr '\0' W
  printf ') (constraint length (max 1mm)))\n'; } >"$tmp/check/vias4.kicad_dru"
expect 1 "unknown layer 'WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW...'" --check "$board"
# (Every line of standard error stays short: the message and the lines of what was checked.)
[ "$(wc -L <"$tmp/err")" -lt 300 ] || fail "a huge word makes a message of $(wc -L <"$tmp/err") bytes"
# A rule or project file of a gigabyte (sparse: nothing is written) is refused by its size.
rm "$tmp/check/vias4.kicad_dru"
truncate -s 1G "$tmp/check/vias4.kicad_dru"
expect 1 "vias4.kicad_dru: the rule file is larger than 4 MiB" --check "$board"
rm "$tmp/check/vias4.kicad_dru"
truncate -s 1G "$tmp/check/vias4.kicad_pro"
expect 1 "vias4.kicad_pro: the project file is larger than 4 MiB" --check "$board"
expect 0 "" "$board"
rm "$tmp/check/vias4.kicad_pro"

# --delay: KiCad 10's delays by the project's tuning profile, the nets without one last as
# comments, so that a lengths file's reader takes the delays only. vias4 with a profile for
# its class DDR (F.Cu 6 ps/mm, vias 7.654321 ps/mm, worked out in Delays_test.cc), every other
# net in Default, which names none.
mkdir "$tmp/delay"
cp "$fixtures/vias4.kicad_pcb" "$tmp/delay/"
board=$tmp/delay/vias4.kicad_pcb
cat >"$tmp/delay/vias4.kicad_pro" <<'PROJECT'
{"net_settings": {"meta": {"version": 5}, "classes": [
   {"name": "Default", "priority": 2147483647, "tuning_profile": ""},
   {"name": "DDR", "priority": 0, "tuning_profile": "DDR"}],
  "netclass_patterns": [{"netclass": "DDR", "pattern": "THRU_F_B"},
                        {"netclass": "DDR", "pattern": "STUB"}]},
 "tuning_profiles": {"meta": {"version": 0}, "tuning_profiles_impedance_geometric": [
   {"profile_name": "DDR", "type": 0, "target_impedance": 50.0,
    "enable_time_domain_tuning": true, "via_prop_delay": 7654321, "via_overrides": [],
    "layer_entries": [
      {"signal_layer": "F.Cu", "top_reference_layer": "", "bottom_reference_layer": "",
       "width": 0, "diff_pair_gap": 0, "delay": 6000000},
      {"signal_layer": "B.Cu", "top_reference_layer": "", "bottom_reference_layer": "",
       "width": 0, "diff_pair_gap": 0, "delay": 5500000}]}]}}
PROJECT
expect 0 "" --delay "$board"
head -n 3 "$tmp/out" >"$tmp/head"
printf 'THRU_F_B 127.278\nSTUB 60.000\n# THRU_F_IN1 no delay: net class '"'"'Default'"'"' names no tuning profile\n' |
  cmp -s - "$tmp/head" || fail "--delay: $(cat "$tmp/out")"
[ "$(grep -c '^# ' "$tmp/out")" = 12 ] || fail "--delay: not 12 nets without a delay"
expect 0 "" --delay --parts "$board"
grep -qx $'THRU_F_B\t115.000000\t1\t12.277530\t0.000000\t127.277530\tDDR' "$tmp/out" ||
  fail "--delay --parts: $(cat "$tmp/out")"
grep -qxF "$(printf 'DIE\t\t\t\t\t\tno delay: net class %sDefault%s names no tuning profile' "'" "'")" \
  "$tmp/out" ||
  fail "--delay --parts, a net without a delay: $(cat "$tmp/out")"
expect 2 "--delay goes with no --rule but kicad10" --delay --rule kicad9 "$board"
expect 2 "--delay and --check go separately" --delay --check "$board"
expect 0 "no net has a delay (there is no project file beside the board)" --delay \
  "$fixtures/vias4.kicad_pcb"
# --check holds a limit in ps against the delay under KiCad 10's rule; KiCad 9 drops the
# whole rule file over it, and the check says so.
printf '(version 1)\n(rule "fast" (constraint length (max 120ps)))\n' >"$tmp/delay/vias4.kicad_dru"
expect 1 "" --check --rule kicad10 "$board"
printf '%s\t%s\t%s\t%s\t%s\n' fast length THRU_F_B '127.278 ps' 'max 120.000 ps' |
  cmp -s - "$tmp/out" || fail "--check with a delay limit: $(cat "$tmp/out")"
expect 1 "'120ps' is a delay, which KiCad 9 does not take" --check "$board"
# --chains: the series-part board's chains and the nets outside them, as a lengths file;
# with --parts each chain's pieces.
chains=${NETSPAN_FIXTURES:?}/chains/chains9.kicad_pcb
expect 0 "" --chains "$chains"
grep -qx 'TX_P 50.000' "$tmp/out" || fail "--chains: no TX_P chain in: $(cat "$tmp/out")"
grep -qx 'SIG_X 50.000' "$tmp/out" || fail "--chains: SIG_X not listed as it is"
grep -q '^TX_C_P ' "$tmp/out" && fail "--chains: a member listed beside its chain"
expect 0 "" --chains --parts "$chains"
grep -qx $'BR\tnet\tBR_FAR\t39.295630\t3 pads' "$tmp/out" || fail "--chains --parts: $(cat "$tmp/out")"
grep -qx $'BR\ttotal\t\t60.295630\tbranched' "$tmp/out" || fail "--chains --parts: BR not branched"
grep -qx $'CH_A\tpart\tC4.1-C4.2\t2.000000\tspan' "$tmp/out" || fail "--chains --parts: no C4 span"
expect 2 "--chains and --check go separately" --chains --check "$chains"
expect 2 "--prefixes goes with --chains" --prefixes R "$chains"
# Without C the pair's capacitors join nothing.
expect 0 "" --chains --prefixes R,RN "$chains"
grep -qx 'TX_C_P 28.000' "$tmp/out" || fail "--prefixes R,RN: TX_C_P not as it is: $(cat "$tmp/out")"
grep -q '^D0 ' "$tmp/out" || fail "--prefixes R,RN: no D0 chain"
# --delay --chains: a chain's delay is its members' and its parts' spans at their layer's
# delay. Every net in a profile of 6 ps/mm on F.Cu, where all lies, but D1_R, whose class's
# profile has time-domain tuning off: TX_P's 20 + 2 + 28 mm are 300 ps, R1's 1.599999 mm
# (30 degrees turned) 9.599994 ps; D1's chain has no delay, and says why.
mkdir "$tmp/chain-delay"
cp "$chains" "$tmp/chain-delay/"
cat >"$tmp/chain-delay/chains9.kicad_pro" <<'PROJECT'
{"net_settings": {"meta": {"version": 5}, "classes": [
   {"name": "Default", "priority": 2147483647, "tuning_profile": "FAST"},
   {"name": "SLOW", "priority": 0, "tuning_profile": "PLAIN"}],
  "netclass_patterns": [{"netclass": "SLOW", "pattern": "D1_R"}]},
 "tuning_profiles": {"meta": {"version": 0}, "tuning_profiles_impedance_geometric": [
   {"profile_name": "FAST", "type": 0, "target_impedance": 50.0,
    "enable_time_domain_tuning": true, "via_prop_delay": 7000000, "via_overrides": [],
    "layer_entries": [
      {"signal_layer": "F.Cu", "top_reference_layer": "", "bottom_reference_layer": "",
       "width": 0, "diff_pair_gap": 0, "delay": 6000000}]},
   {"profile_name": "PLAIN", "type": 0, "target_impedance": 50.0,
    "enable_time_domain_tuning": false, "via_prop_delay": 0, "via_overrides": [],
    "layer_entries": []}]}}
PROJECT
board=$tmp/chain-delay/chains9.kicad_pcb
no_d1="no delay: member D1_R has no delay: tuning profile 'PLAIN' (net class 'SLOW,Default') has time-domain tuning off"
expect 0 "" --delay --chains "$board"
grep -qx 'TX_P 300.000' "$tmp/out" || fail "--delay --chains: TX_P in: $(cat "$tmp/out")"
grep -qx 'CH_A 300.000' "$tmp/out" || fail "--delay --chains: CH_A (three nets, two parts)"
grep -qx 'SIG_X 300.000' "$tmp/out" || fail "--delay --chains: SIG_X not as it is"
[ "$(tail -n 1 "$tmp/out")" = "# D1 $no_d1" ] || fail "--delay --chains: D1 not last: $(cat "$tmp/out")"
grep -q '^TX_C_P ' "$tmp/out" && fail "--delay --chains: a member listed beside its chain"
expect 0 "" --delay --chains --parts "$board"
printf '%s\t%s\t%s\t%s\t%s\n' \
  TX_P net TX_P 120.000000 '2 pads' TX_P net TX_C_P 168.000000 '2 pads' \
  TX_P part C1.1-C1.2 12.000000 'span 2.000000 mm' TX_P total '' 300.000000 '' \
  CLK_R net 'Net-(R1-Pad1)' 115.867938 '2 pads' CLK_R net CLK_R 175.859454 '2 pads' \
  CLK_R part R1.1-R1.2 9.599994 'span 1.599999 mm' CLK_R total '' 301.327386 '' >"$tmp/want"
grep -E '^(TX_P|CLK_R)'$'\t' "$tmp/out" | cmp -s - "$tmp/want" ||
  fail "--delay --chains --parts: $(cat "$tmp/out")"
grep -qxF "D1"$'\t'"total"$'\t\t\t'"$no_d1" "$tmp/out" || fail "--delay --chains --parts: D1's total"
grep -qx $'BR\ttotal\t\t361.773780\tbranched' "$tmp/out" || fail "--delay --chains --parts: BR"

# An EAGLE board: copper wires only, whatever the rule, with a word when one was asked for.
brd=${NETSPAN_BOARDS:-}/feather-rp2040.brd
if [ -f "$brd" ]; then
  "$bin" --rule kicad9 "$brd" >"$tmp/ours" 2>"$tmp/err" || fail "netspan-lengths on $brd failed"
  grep -qF "an EAGLE board counts its copper tracks only" "$tmp/err" || fail "no word on the EAGLE rule"
  [ "$(wc -l <"$tmp/ours")" = 56 ] || fail "$brd: not 56 signals"
  expect 1 "an EAGLE board has no delays" --delay "$brd"
  python3 "$NETSPAN_SOURCE/tools/brd-lengths" "$brd" | cmp -s - "$tmp/ours" ||
    fail "$brd differs from tools/brd-lengths"
fi

[ "$failures" = 0 ] || exit 1
echo "netspan-lengths: all checks passed"
