#!/usr/bin/env bash
# Sets up everything and runs every test: the normal build (and the Debian
# package built from it), the source layout, static analysis of the engine,
# a build without the desktop program under ThreadSanitizer, fuzzing, then
# the AddressSanitizer/UBSan build. Warnings are errors when CI=true.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
./scripts/bootstrap.sh

export QT_QPA_PLATFORM=offscreen
status=0

echo "== print system (CUPS with a PDF printer) for the end-to-end print test"
./scripts/start-cups.sh || status=1
export QUELVO_REQUIRE_CUPS=1

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

echo "== build (RelWithDebInfo)"
./scripts/build.sh build
ctest --test-dir build --output-on-failure -j "$(nproc)" --repeat until-pass:2 | tee "$logs/normal.txt" || status=1

echo "== Debian package and installs, checked from a temporary root"
./scripts/check-package.sh build | tee "$logs/package.txt" || status=1

echo "== source layout (clang-format)"
if git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror; then
    echo "format: 100% tests passed, 0 tests failed out of 1" > "$logs/format.txt"
else
    echo "format: 0% tests passed, 1 tests failed out of 1" > "$logs/format.txt"; status=1
fi

echo "== static analysis of the engine (clang-tidy, .clang-tidy at the root)"
# The engine's own sources, through the normal build's compile commands.
mapfile -t engine < <(git ls-files src/search src/removal src/platform |
    grep -E '^src/(search|removal|platform)/[^/]+\.cpp$')
if run-clang-tidy -j 2 -quiet -p build "${engine[@]/#/$root/}"; then
    echo "tidy: 100% tests passed, 0 tests failed out of 1" > "$logs/tidy.txt"
else
    echo "tidy: 0% tests passed, 1 tests failed out of 1" > "$logs/tidy.txt"; status=1
fi

# One build serves two checks: the program builds without the desktop part,
# and the engine's threads (hashing pool, large-file readers, the final
# check) show no data race under ThreadSanitizer.
echo "== build without the desktop program, with ThreadSanitizer (engine, quelvo-find, their tests)"
./scripts/build.sh build-tsan -DCMAKE_BUILD_TYPE=Debug -DQUELVO_BUILD_GUI=OFF -DQUELVO_BUILD_BENCH=OFF -DQUELVO_TSAN=ON
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
    ctest --test-dir build-tsan --output-on-failure -j "$(nproc)" --repeat until-pass:2 | tee "$logs/tsan.txt" || status=1

echo "== fuzzing the RTF reader (25 s)"
./fuzz/run.sh 25 || status=1

echo "== build (AddressSanitizer + UndefinedBehaviorSanitizer)"
./scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DQUELVO_SANITIZE=ON -DQUELVO_BUILD_BENCH=OFF
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" \
LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    ctest --test-dir build-asan --output-on-failure -j "$(nproc)" --repeat until-pass:2 | tee "$logs/asan.txt" || status=1

# One closing line over every run: each log ends "tests passed, N tests
# failed out of T".
passed=0; failed=0
for log in "$logs"/*.txt; do
    line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1 || true)
    [[ -n "$line" ]] || { status=1; continue; }
    f=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
    t=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line")
    passed=$((passed + t - f)); failed=$((failed + f))
done
# A test that failed once and passed when run again does not fail the run,
# but it is named here with what it printed, to be looked into: it may hide
# a race in the program as well as in the test.
for log in "$logs"/*.txt; do
    once=$(grep -oE 'Test +#[0-9]+: [^ ]+ \.+\*\*\*(Failed|Exception|Timeout|Not Run)' "$log" |
        sed -E 's/.*#[0-9]+: ([^ ]+) .*/\1/' | sort -u || true)
    [[ -n "$once" ]] || continue
    still=$(sed -n '/The following tests FAILED:/,/^$/p' "$log")
    while read -r name; do
        grep -qF " $name " <<<"$still" && continue
        echo "== passed only when run again ($(basename "$log" .txt)): $name"
        awk -v name="$name" '
            index($0, ": " name " ") && /\*\*\*(Failed|Exception|Timeout|Not Run)/ { on = 1; n = 0; next }
            on && (/^ *Start +[0-9]+:/ || /^ *[0-9]+\/[0-9]+ Test +#/ || /^ +Test +#/) { exit }
            on && n++ < 30 { print "   | " $0 }' "$log"
    done <<<"$once"
done

# A failure is named last, where a short tail of this output still shows
# it: which run, which tests, and the first lines each printed.
if ((failed > 0 || status != 0)); then
    echo "== what failed (machine: $(nproc) cores, $(uname -r), temporary folder on" \
        "$(stat -f -c %T "${TMPDIR:-/tmp}"))"
    for log in "$logs"/*.txt; do
        names=$(sed -n '/The following tests FAILED:/,/^$/p' "$log" | grep -E '^\s+[0-9]+ - ' || true)
        [[ -n "$names" ]] || continue
        echo "-- $(basename "$log" .txt):"
        echo "$names"
        while read -r name; do
            name=$(sed -E 's/^\s*[0-9]+ - ([^ ]+).*/\1/' <<<"$name")
            awk -v name="$name" '
                index($0, ": " name " ") && /\*\*\*/ { on = 1; n = 0; next }
                on && (/^ *Start +[0-9]+:/ || /^ *[0-9]+\/[0-9]+ Test +#/) { exit }
                on && n++ < 30 { print "   | " $0 }' "$log"
        done <<<"$names"
    done
    if grep -q '^FAILED  ' "$logs/package.txt" 2>/dev/null; then
        echo "-- package:"
        awk '/^FAILED  / { on = 1; n = 0; print; next }
             /^(ok|FAILED)  / { on = 0 }
             on && n++ < 30' "$logs/package.txt"
    fi
    for log in "$logs"/format.txt "$logs"/tidy.txt; do
        grep -q ' 1 tests failed' "$log" 2>/dev/null && echo "-- $(basename "$log" .txt) failed (see above)"
    done
fi
echo "== all builds"
echo "$passed passed, $failed failed"

exit $status
