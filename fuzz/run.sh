#!/usr/bin/env bash
# Builds the RTF reader's fuzz target with clang (libFuzzer, ASan, UBSan) and
# runs it for a short while over the committed corpus:
#   fuzz/run.sh [seconds]   (default 25)
# New inputs go to a scratch folder, so the committed corpus stays small.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-25}"
out="${QUELVO_FUZZ_DIR:-$root/build-fuzz}"
mkdir -p "$out/new"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root/src" "$root/fuzz/RtfReaderFuzz.cpp" "$root/src/windows/preview/RtfReader.cpp" \
    -o "$out/rtf_reader_fuzz"
"$out/rtf_reader_fuzz" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=1024 -max_len=8192 \
    -print_final_stats=1 "$out/new" "$root/fuzz/corpus/rtf"
