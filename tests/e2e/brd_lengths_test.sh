# tools/brd-lengths, the board-file twin of netdump.ulp, must give exactly the lengths
# files that were made from the three real boards, byte for byte, and follow the
# counting rules on a board small enough to check by hand.
. "$(dirname "$0")/lib.sh"
: "${NETSPAN_SOURCE:?NETSPAN_SOURCE must name the repository root}"
tool=$NETSPAN_SOURCE/tools/brd-lengths
tmp=$E2E_TMP

# A quarter circle of radius 2 on the top layer (arc length pi), a 3-4-5 straight wire
# on an inner layer, and what must not count: a wire on layer 17, an airwire (19), a
# via; a signal with no copper at all; a name with characters the boards use.
cat >"$tmp/small.brd" <<'XML'
<?xml version="1.0" encoding="utf-8"?>
<eagle version="9.6.2"><drawing><board><signals>
<signal name="ARC+3-4-5">
<wire x1="2" y1="0" x2="0" y2="2" width="0.2" layer="1" curve="90"/>
<wire x1="0" y1="0" x2="3" y2="4" width="0.2" layer="15"/>
<wire x1="0" y1="0" x2="30" y2="40" width="0.2" layer="17"/>
<wire x1="0" y1="0" x2="30" y2="40" width="0" layer="19"/>
<via x="0" y="0" extent="1-16" drill="0.3"/>
</signal>
<signal name="N$1"><wire x1="0" y1="0" x2="1" y2="0" width="0" layer="19"/></signal>
<signal name="HALF#">
<wire x1="0" y1="0" x2="0" y2="-2" width="0.2" layer="16" curve="-180"/>
</signal>
</signals></board></drawing></eagle>
XML
printf 'ARC+3-4-5 8.142\nN$1 0.000\nHALF# 3.142\n' >"$tmp/small.want"
"$tool" "$tmp/small.brd" >"$tmp/small.got" || fail "brd-lengths failed on the small board"
diff -u "$tmp/small.want" "$tmp/small.got" || fail "wrong lengths for the small board"

# --help prints the usage and what is counted, and succeeds; a wrong call names --help.
"$tool" --help >"$tmp/help" || fail "brd-lengths --help failed"
grep -qx 'Usage: brd-lengths BOARD.brd' "$tmp/help" || fail "brd-lengths --help gives no usage: $(head -n 3 "$tmp/help")"
"$tool" 2>"$tmp/usage" && fail "brd-lengths without a board succeeded"
grep -qF -- '--help' "$tmp/usage" || fail "brd-lengths without a board does not point to --help"

boards=$NETSPAN_SOURCE/../shared/boards
[ -d "$boards" ] || e2e_skip "no board files in $boards; only the small board was checked"
for name in feather-rp2040 imx233-olinuxino-maxi a20-olinuxino-micro; do
  [ -f "$boards/$name.brd" ] || fail "$boards/$name.brd is missing"
  "$tool" "$boards/$name.brd" >"$tmp/$name.got" || fail "brd-lengths failed on $name.brd"
  cmp -s "$boards/$name.lengths" "$tmp/$name.got" ||
    fail "$name: differs from $name.lengths: $(diff "$boards/$name.lengths" "$tmp/$name.got" | head -n 6)"
  echo "$name: $(wc -l <"$tmp/$name.got") signals, identical"
done
echo "brd-lengths: ok"
