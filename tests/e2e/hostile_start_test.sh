# Picked in the first file chooser, things that are no lengths file - a FIFO nobody writes
# to, the endless character devices, a file of NULs, 100 MB of random bytes, a name full of
# printf directives - each end in the alert that names the file exactly, and netspan exits
# 0: no hang, no crash, and no memory spent on the bytes it never needed.
. "$(dirname "$0")/lib.sh"

# Sanitizer builds keep shadow memory and freed blocks: their footprint says nothing here.
ldd "$NETSPAN_BIN" | grep -q libasan && sanitized=1 || sanitized=

mkfifo "$E2E_WORK/fifo.lengths"
head -c 1048576 /dev/zero >"$E2E_WORK/nul.lengths"
printf 'A word\n' >"$E2E_WORK/100%s%n.lengths"
head -c 100M /dev/urandom >"$E2E_WORK/random.lengths"
# The chooser mangles a path that leaves its directory, so the devices are reached through
# links: netspan opens the device all the same.
ln -s /dev/zero "$E2E_WORK/zero.lengths"
ln -s /dev/urandom "$E2E_WORK/urandom.lengths"

# peak_kib: the most memory netspan has held so far.
peak_kib() { awk '/^VmHWM:/ { print $2 }' "/proc/$E2E_PID/status"; }

# alert_names FILE: the alert on the screen is the load failure and names FILE. tesseract
# may break the line anywhere or mistake a quote, so blanks and quotes do not count.
alert_names() {
  local text
  text=$(e2e_ocr "$E2E_ALERT" | tr -d " \n'\"‘’“”")
  echo "$1: alert reads: $text"
  for want in Couldnotreadsignals/lengthsfrom "$1"; do
    grep -qF -- "$want" <<<"$text" || fail "$1: the alert lacks '$want'"
  done
}

dismiss_and_expect_zero() {
  e2e_dismiss_alert "$E2E_ALERT"
  e2e_wait_exit
  [ "$E2E_STATUS" -eq 0 ] || fail "$1: exit status $E2E_STATUS, expected 0"
}

for name in fifo.lengths zero.lengths urandom.lengths nul.lengths '100%s%n.lengths'; do
  e2e_start
  e2e_choose "$name"
  e2e_wait_alert
  alert_names "$name"
  dismiss_and_expect_zero "$name"
done

# Random bytes almost never begin with a complete record; should these, the records up to
# the first bad token are a board like any other. Either way the reader stops early.
e2e_start
e2e_choose random.lengths
_alert_or_main() {
  local w
  for w in $(xdotool search --all --onlyvisible --pid "$E2E_PID" --class '^netspan$' 2>/dev/null); do
    case $(xdotool getwindowname "$w" 2>/dev/null) in
      '') E2E_ALERT=$w && outcome=alert && return 0 ;;
      "$NETSPAN_BIN") E2E_WIN=$w && outcome=main && return 0 ;;
    esac
  done
  return 1
}
e2e_poll "$E2E_DEADLINE" _alert_or_main || fail "random.lengths: neither an alert nor the main window"
peak=$(peak_kib)
echo "random.lengths: $outcome, peak memory $peak KiB"
[ -n "$sanitized" ] || [ "$peak" -lt $((100 * 1024)) ] ||
  fail "random.lengths: netspan held $peak KiB for a file it reads only the start of"
if [ "$outcome" = alert ]; then
  e2e_wait_drawn "$E2E_ALERT"
  alert_names random.lengths
  dismiss_and_expect_zero random.lengths
else
  e2e_close "$E2E_WIN"
  e2e_wait_exit
  [ "$E2E_STATUS" -eq 0 ] || fail "random.lengths: exit status $E2E_STATUS, expected 0"
fi
echo "hostile start: ok"
