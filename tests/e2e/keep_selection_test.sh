# A net added under a live selection keeps it: the watched window, after the rebuild for
# the new net, looks exactly like a fresh netspan on the new file in which the user did the
# same things - the same signals switched on in the same order, the same colour clicks,
# the signal table scrolled as far. The new net comes first, so every old row moves down.
. "$(dirname "$0")/lib.sh"

board=imx233-olinuxino-maxi.lengths
cp "$NETSPAN_FIXTURES/boards/$board" "$E2E_WORK/"
new=$E2E_TMP/new.lengths
{ printf 'AAA_NEW_NET 12.345\n'; cat "$E2E_WORK/$board"; } >"$new"
tables=(0 25 400 475)

# select_as_user WINDOW ROW...: switches on the lights of the signal rows in this order,
# steps selection rows 0 and 2 by one and three colours, then scrolls the signal table one
# notch. The keyboard focus stays on the last marker clicked, and its dotted frame with it.
select_as_user() {
  local win=$1 row
  shift
  for row in "$@"; do e2e_click "$win" $(e2e_light_at "$row"); done
  e2e_click "$win" $(e2e_marker_at 0)
  for _ in 1 2 3; do e2e_click "$win" $(e2e_marker_at 2); done
  e2e_mouse "$win" 100 250 click 5
}

# The fresh netspan on the new file, where the rows of the same signals are one further down.
mkdir "$E2E_TMP/ref"
ln -s "$NETSPAN_BIN" "$E2E_TMP/ref/netspan-reference"
cp "$new" "$E2E_WORK/reference.lengths"
e2e_start "$E2E_TMP/ref/netspan-reference"
e2e_choose reference.lengths
e2e_wait_window 'netspan-reference$'
select_as_user "$E2E_WIN" 4 1 6
e2e_settled_shot "$E2E_WIN" "$E2E_TMP/want.png" "${tables[@]}"
e2e_close_ends "$E2E_WIN" "the reference window"

e2e_start
e2e_choose "$board"
e2e_wait_window 'netspan$'
watched=$E2E_WIN
select_as_user "$watched" 3 0 5
e2e_settled_shot "$watched" "$E2E_TMP/before.png" "${tables[@]}"
e2e_same "$E2E_TMP/before.png" "$E2E_TMP/want.png" && fail "the new net would change nothing on screen"

cat "$new" >"$E2E_WORK/$board"
kept() { e2e_looks_like "$watched" "$E2E_TMP/want.png" "${tables[@]}"; }
e2e_poll "$E2E_DEADLINE" kept ||
  fail "after the new net the window differs from a fresh one with the same selection (see now.png, want.png)"
e2e_close_ends "$watched" "the watched window"
echo "keep selection: ok"
