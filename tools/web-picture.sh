#!/usr/bin/env bash
# web-picture.sh PAGE PICTURE: draws the web report PAGE, as headless Chromium shows it in a
# window 900 pixels wide and 1250 high (the whole page of the README's class), into the PNG file
# PICTURE, for the README. Offline, bounded by a timeout; the scratch profile goes when it ends.
set -euo pipefail
[ $# -eq 2 ] || {
    echo "usage: $0 PAGE PICTURE" >&2
    exit 2
}
page=$(readlink -f "$1")
picture=$(readlink -f "$(dirname "$2")")/$(basename "$2")
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
sandbox=()
[ "$(id -u)" -ne 0 ] || sandbox=(--no-sandbox) # Chromium runs as root only without its sandbox
HOME=$profile timeout 90 chromium --headless "${sandbox[@]}" --disable-gpu --no-first-run \
    --no-default-browser-check --disable-background-networking --disable-component-update \
    --disable-extensions --disable-sync --hide-scrollbars --force-device-scale-factor=1 \
    --proxy-server=http://127.0.0.1:9 --host-resolver-rules='MAP * ~NOTFOUND' \
    --user-data-dir="$profile" --window-size=900,1250 --screenshot="$picture" \
    "file://$page" >/dev/null 2>"$profile/chromium.log" || {
    cat "$profile/chromium.log" >&2
    echo "web-picture: chromium could not draw $page" >&2
    exit 1
}
echo "web-picture: $picture"
