#!/usr/bin/env bash
# Makes a print system available for the end-to-end print test: starts the
# CUPS daemon when none answers and adds a PDF printer queue (cups-pdf) when
# it is missing. Prints the queue name on success. Safe to run repeatedly.
set -euo pipefail
queue="${QUELVO_TEST_PRINTER:-QuelvoPDF}"
ppd=/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd

command -v cupsd >/dev/null || [[ -x /usr/sbin/cupsd ]] || { echo "start-cups: cupsd is not installed" >&2; exit 1; }
running() { lpstat -r 2>/dev/null | grep -q 'scheduler is running'; }
# Starting the daemon and adding a queue need root: through sudo otherwise.
as_root=()
[[ $(id -u) -ne 0 ]] && as_root=(sudo)
if ! running; then
    "${as_root[@]}" mkdir -p /run/cups /var/spool/cups /var/cache/cups
    "${as_root[@]}" /usr/sbin/cupsd
    for _ in $(seq 1 50); do
        running && break
        sleep 0.2
    done
    running || { echo "start-cups: the CUPS daemon did not answer" >&2; exit 1; }
fi

if ! lpstat -p "$queue" >/dev/null 2>&1; then
    [[ -f "$ppd" ]] || { echo "start-cups: $ppd missing (printer-driver-cups-pdf)" >&2; exit 1; }
    "${as_root[@]}" lpadmin -p "$queue" -E -v cups-pdf:/ -P "$ppd"
fi
# The default PDF-to-PostScript step drops the fonts' character maps, and
# the printed PDF's text can no longer be read back; cairo keeps them.
"${as_root[@]}" lpadmin -p "$queue" -o pdftops-renderer-default=pdftocairo
"${as_root[@]}" cupsenable "$queue" >/dev/null 2>&1 || true
"${as_root[@]}" cupsaccept "$queue" >/dev/null 2>&1 || true
echo "$queue"
