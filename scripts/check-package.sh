#!/usr/bin/env bash
# Builds the Debian package and checks what a user gets from it:
#   scripts/check-package.sh [BUILD_DIR]        (default: build)
# - the package builds, and lintian finds no error in it;
# - unpacked (dpkg-deb -x) into a temporary root, and again installed with
#   cmake --install --prefix, each tree passes the same checks: desktop
#   entry, AppStream metainfo, icons, man pages, completions (bash and fish
#   complete, zsh's parses), a search by category through the installed
#   catalogue module, the desktop program staying up offscreen, and a
#   metafile drawn through the installed helper.
# Ends with a line in CTest's words, "N% tests passed, F tests failed out
# of T", and exits 1 when any check failed.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
export QT_QPA_PLATFORM=offscreen

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0

# check NAME COMMAND...: runs COMMAND, shows its output only when it fails.
check() {
    local name=$1
    shift
    if "$@" >"$work/out" 2>&1; then
        echo "ok      $name"
        passed=$((passed + 1))
    else
        echo "FAILED  $name"
        sed 's/^/    /' "$work/out"
        failed=$((failed + 1))
    fi
}

# --- what the checks run on --------------------------------------------------

# A small Enhanced Metafile, byte by byte: a red rectangle on a white page.
write_emf() {
    local escapes="" v
    le32() { for v; do escapes+=$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((v & 255)) \
        $((v >> 8 & 255)) $((v >> 16 & 255)) $((v >> 24 & 255))); done; }
    # header: type, size, bounds, frame, signature, version, bytes, records
    le32 1 88 0 0 99 99 0 0 2540 2540 0x464D4520 0x10000 168 5
    escapes+='\x02\x00\x00\x00' # handles, reserved
    le32 0 0 0 1024 768 320 240 # description, palette, device and mm sizes
    le32 39 24 1 0 0x000000FF 0 # brush 1: solid red
    le32 37 12 1                # select it
    le32 43 24 10 10 90 90      # rectangle
    le32 14 20 0 16 20          # end of file
    printf '%b' "$escapes" >"$1"
}

# Twins of two kinds: only the audio pair may come out of --category audio.
make_tree() {
    mkdir -p "$1/music" "$1/notes"
    printf 'the same song\n' >"$1/music/a.mp3"
    cp "$1/music/a.mp3" "$1/music/b.mp3"
    printf 'the same note\n' >"$1/notes/a.txt"
    cp "$1/notes/a.txt" "$1/notes/b.txt"
}

search_audio() { # PREFIX TREE
    local got want
    got=$("$1/bin/quelvo-find" -q -c audio -f groups "$2") || return 1
    want=$(printf '%s\n' "$2/music/a.mp3" "$2/music/b.mp3")
    [[ "$(sort <<<"$got")" == "$want" ]] || { printf 'got:\n%s\nwant:\n%s\n' "$got" "$want"; return 1; }
}

# The same search fails once the installed module is moved away: it was that
# module, not one from the build tree, that answered.
search_needs_installed_module() { # PREFIX TREE
    local module
    module=$(find "$1" -name quelvo-catalogue.so -print -quit)
    [[ -n "$module" ]] || { echo "no quelvo-catalogue.so under $1"; return 1; }
    mv "$module" "$module.away"
    if "$1/bin/quelvo-find" -q -c audio "$2"; then
        mv "$module.away" "$module"
        echo "a category search succeeded without the installed module"
        return 1
    fi
    mv "$module.away" "$module"
}

man_page_renders() { # PAGE.1.gz TEXT...
    local page=$1 text
    shift
    [[ -f "$page" ]] || { echo "missing: $page"; return 1; }
    # man formats for a terminal of its own width when it writes to a pipe.
    text=$(MANWIDTH=80 man --warnings -l "$page" 2>"$work/man.err") || return 1
    if [[ -s "$work/man.err" ]]; then cat "$work/man.err"; return 1; fi
    local want
    for want in "$@"; do
        grep -qF -- "$want" <<<"$text" || { echo "the page lacks: $want"; return 1; }
    done
}

# The desktop program starts offscreen and is still running when timeout
# ends it (status 124): it did not stop on an error at start.
stays_up() {
    local rc=0
    timeout 4 "$1/bin/quelvo" || rc=$?
    [[ $rc -eq 124 ]] || { echo "quelvo ended with status $rc before the timeout"; return 1; }
}

draws_metafile() { # PREFIX
    "$1/bin/quelvo" --check-metafile "$work/red.emf" | grep -q 'drawn'
}

metafile_needs_installed_helper() { # PREFIX
    local helper="$1/libexec/quelvo/quelvo-metafile"
    [[ -x "$helper" ]] || { echo "missing: $helper"; return 1; }
    mv "$helper" "$helper.away"
    if "$1/bin/quelvo" --check-metafile "$work/red.emf"; then
        mv "$helper.away" "$helper"
        echo "a metafile was drawn without the installed helper"
        return 1
    fi
    mv "$helper.away" "$helper"
}

icons_present() { # PREFIX
    local size png
    [[ -f "$1/share/icons/hicolor/scalable/apps/quelvo.svg" ]] || { echo "no SVG icon"; return 1; }
    for size in 16 22 24 32 48 64 128 256; do
        png="$1/share/icons/hicolor/${size}x${size}/apps/quelvo.png"
        file -b "$png" | grep -q "PNG image data, $size x $size" || { echo "bad or missing: $png"; return 1; }
    done
}

# Bash: the completion offers the --delete values and, from the installed
# program's --list-categories, the category names.
bash_completes() { # PREFIX WORD... (last word: the one to complete) -- EXPECTED
    local prefix=$1
    shift
    local words=() expected
    while [[ $1 != -- ]]; do words+=("$1"); shift; done
    expected=$2
    bash -c '
        source /usr/share/bash-completion/bash_completion
        source "$1/share/bash-completion/completions/quelvo-find"
        shift
        COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
        COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
        # As bash calls it: the command, the word to complete, the one before.
        _quelvo_find "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        printf "%s\n" "${COMPREPLY[@]}"' bash "$prefix" "$prefix/bin/quelvo-find" "${words[@]}" \
        >"$work/completion" || return 1
    grep -qx -- "$expected" "$work/completion" || { echo "offered:"; cat "$work/completion"; return 1; }
}

# Fish: the same, through fish's own "complete -C".
fish_completes() { # PREFIX COMMAND-LINE EXPECTED
    fish --no-config -c 'source $argv[1]; complete -C $argv[2]' \
        "$1/share/fish/vendor_completions.d/quelvo-find.fish" "$2" | cut -f1 >"$work/completion" || return 1
    grep -qx -- "$3" "$work/completion" || { echo "offered:"; cat "$work/completion"; return 1; }
}

check_tree() { # LABEL PREFIX
    local label=$1 prefix=$2
    local tree="$work/tree-$label"
    make_tree "$tree"
    check "$label: desktop-file-validate" \
        desktop-file-validate "$prefix/share/applications/quelvo.desktop"
    check "$label: appstreamcli validate --no-net" \
        appstreamcli validate --no-net "$prefix/share/metainfo/org.quelvo.Quelvo.metainfo.xml"
    check "$label: SVG and PNG icons" icons_present "$prefix"
    check "$label: quelvo-find --category audio" search_audio "$prefix" "$tree"
    check "$label: the category search loads the installed module" \
        search_needs_installed_module "$prefix" "$tree"
    check "$label: man -l quelvo-find.1" man_page_renders "$prefix/share/man/man1/quelvo-find.1.gz" \
        "--list-categories" "--delete" "EXIT STATUS" "SAFETY" "EXAMPLES"
    check "$label: man -l quelvo.1" man_page_renders "$prefix/share/man/man1/quelvo.1.gz" \
        "--check-metafile" "SAFETY" "quelvo-find(1)"
    check "$label: quelvo stays up offscreen" stays_up "$prefix"
    check "$label: quelvo --check-metafile" draws_metafile "$prefix"
    check "$label: the metafile goes through the installed helper" \
        metafile_needs_installed_helper "$prefix"
    check "$label: bash completes --delete values" \
        bash_completes "$prefix" --delete trash- -- trash-link
    check "$label: bash completes --category names" \
        bash_completes "$prefix" -c au -- audio
    check "$label: zsh completion parses" zsh -n "$prefix/share/zsh/vendor-completions/_quelvo-find"
    check "$label: fish completes --delete values" \
        fish_completes "$prefix" "quelvo-find --delete trash-" trash-link
    check "$label: fish completes --category names" \
        fish_completes "$prefix" "$prefix/bin/quelvo-find -c au" audio
}

write_emf "$work/red.emf"

# --- the package -------------------------------------------------------------
echo "== package"
deb=""
build_package() {
    deb=$("$root/scripts/package.sh" "$build" | tail -n 1) && [[ -f "$deb" ]]
}
check "the package builds" build_package
if [[ -f "$deb" ]]; then
    echo "   $deb"
    dpkg-deb --info "$deb" | sed -n 's/^ \(Depends\|Section\|Installed-Size\):/   \1:/p'
    # Warnings and notes stay visible; only errors fail the check.
    lintian_clean() {
        lintian --fail-on error "$deb" \
            | tee "$work/lintian"
    }
    check "lintian: no errors" lintian_clean
    sed 's/^/   lintian: /' "$work/lintian"

    echo "== the package, unpacked with dpkg-deb -x"
    check "dpkg-deb -x" dpkg-deb -x "$deb" "$work/deb"
    check_tree deb "$work/deb/usr"
fi

echo "== cmake --install --prefix"
check "cmake --install" cmake --install "$build" --prefix "$work/install"
check_tree install "$work/install"

total=$((passed + failed))
percent=$((total ? 100 * passed / total : 0))
echo "package checks: $percent% tests passed, $failed tests failed out of $total"
[[ $failed -eq 0 ]]
