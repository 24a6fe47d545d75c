# tools/install-deps by mode: make run installs what building and running the viewer needs
# and nothing of the test tools (KiCad, clang, valgrind, OCR, ...); each mode takes in the
# one before it; every make target asks for the mode it needs. Installs nothing itself.
set -u
cd "${NETSPAN_SOURCE:?}"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

run=$(tools/install-deps --list run) || fail "--list run failed"
build=$(tools/install-deps --list build) || fail "--list build failed"
test=$(tools/install-deps --list test) || fail "--list test failed"
for p in g++ cmake make pkg-config libfltk1.3-dev libx11-dev libexpat1-dev libre2-dev \
         nlohmann-json3-dev; do
  grep -qx -- "$p" <<<"$run" || fail "run does not install $p"
done
for p in libgtest-dev libgmock-dev clang valgrind tesseract-ocr imagemagick libbenchmark-dev \
         xvfb kicad kicad-demos; do
  grep -qx -- "$p" <<<"$run" && fail "run installs $p, which only the tests need"
done
for p in libgtest-dev libgmock-dev; do grep -qx -- "$p" <<<"$build" || fail "build lacks $p"; done
grep -qx kicad <<<"$build" && fail "build installs KiCad"
for p in $run; do grep -qx -- "$p" <<<"$build" || fail "build drops $p of run"; done
for p in $build; do grep -qx -- "$p" <<<"$test" || fail "test drops $p of build"; done
for p in kicad kicad-demos clang valgrind xvfb; do grep -qx -- "$p" <<<"$test" || fail "test lacks $p"; done
tools/install-deps --list everything >/dev/null 2>&1 && fail "an unknown mode is taken"

# mode TARGET: the modes of install-deps that make TARGET runs, in order.
mode() { make -n "$1" BUILD_DIR=/nonexistent | sed -n 's|.*tools/install-deps *\([a-z]*\).*|\1|p' | xargs; }
[ "$(mode run)" = run ] || fail "make run asks for '$(mode run)'"
[ "$(mode build)" = build ] || fail "make build asks for '$(mode build)'"
[ "$(mode check)" = "test build" ] || fail "make check asks for '$(mode check)'"
# make test also builds for Windows where the cross tools are installed.
case $(mode test) in "test build" | "test build windows") ;; *) fail "make test asks for '$(mode test)'" ;; esac
[ "$(mode windows)" = windows ] || fail "make windows asks for '$(mode windows)'"
tools/install-deps --list windows | grep -qx wine || fail "windows does not install wine"
make -n run BUILD_DIR=/nonexistent | grep -q -- '-DNETSPAN_TESTS=OFF' ||
  fail "make run in a new build tree builds the tests (GoogleTest is not installed for it)"

[ "$failures" = 0 ] || exit 1
echo "install-deps: all checks passed"
