# Picked in the first file chooser, things that are no lengths file - a FIFO nobody writes
# to, the endless character devices, a file of NULs, 100 MB of random bytes, a name full of
# printf directives - each end in the alert that names the file exactly, and netspan exits
# 0: no hang, no crash, and no memory spent on the bytes it never needed.
. "$(dirname "$0")/lib.sh"

mkfifo "$E2E_WORK/fifo.lengths"
head -c 1048576 /dev/zero >"$E2E_WORK/nul.lengths"
printf 'A word\n' >"$E2E_WORK/100%s%n.lengths"
head -c 100M /dev/urandom >"$E2E_WORK/random.lengths"
# The chooser mangles a path that leaves its directory, so the devices are reached through
# links: netspan opens the device all the same.
ln -s /dev/zero "$E2E_WORK/zero.lengths"
ln -s /dev/urandom "$E2E_WORK/urandom.lengths"

# alert_names FILE: the alert on the screen is the load failure and names FILE.
alert_names() { e2e_expect_alert "$1" Couldnotreadsignals/lengthsfrom "$1"; }

for name in fifo.lengths zero.lengths urandom.lengths nul.lengths '100%s%n.lengths'; do
  e2e_start
  e2e_choose "$name"
  e2e_wait_alert
  alert_names "$name"
  e2e_dismiss_ends "$name"
done

# 2 GiB of NULs, sparse (nothing is written): the first bytes say binary data, and netspan
# reads no further, where the first "name" would be all 2 GiB of the file.
truncate -s 2G "$E2E_WORK/sparse.lengths"
e2e_start
e2e_choose sparse.lengths
started=$SECONDS
e2e_wait_alert
peak=$(e2e_peak_kib)
echo "sparse.lengths: alert after about $((SECONDS - started)) s, peak memory $peak KiB"
e2e_sanitized || [ "$peak" -lt $((100 * 1024)) ] ||
  fail "sparse.lengths: netspan held $peak KiB for a file whose start tells what it is"
alert_names sparse.lengths
e2e_dismiss_ends sparse.lengths

# Random bytes almost never begin with a complete record; should these, the records up to
# the first bad token are a board like any other. Either way the reader stops early.
e2e_start
e2e_choose random.lengths
_alert_or_main() {
  local w
  local name
  for w in $(e2e_search --all --onlyvisible --pid "$E2E_PID" --class '^netspan$'); do
    name=$(e2e_window_name "$w") || continue
    case $name in
      netspan) E2E_ALERT=$w && outcome=alert && return 0 ;;
      "$NETSPAN_BIN") E2E_WIN=$w && outcome=main && return 0 ;;
    esac
  done
  return 1
}
e2e_poll "$E2E_DEADLINE" _alert_or_main || fail "random.lengths: neither an alert nor the main window"
peak=$(e2e_peak_kib)
echo "random.lengths: $outcome, peak memory $peak KiB"
e2e_sanitized || [ "$peak" -lt $((100 * 1024)) ] ||
  fail "random.lengths: netspan held $peak KiB for a file it reads only the start of"
if [ "$outcome" = alert ]; then
  e2e_wait_drawn "$E2E_ALERT"
  alert_names random.lengths
  e2e_dismiss_ends random.lengths
else
  e2e_close_ends "$E2E_WIN" random.lengths
fi
echo "hostile start: ok"
