#!/usr/bin/env bash
# Installs, from Debian's packages, what make test-browser needs besides the build tools:
# Chromium (run headless), poppler-utils (pdftotext, pdfinfo) for the printed page, Python 3,
# which runs the checks, and the DejaVu fonts the page names first, so that every machine draws
# it alike. Only the missing pieces are installed.
set -euo pipefail

# shellcheck source=scripts/apt-install-missing.sh
. "$(dirname "$0")/apt-install-missing.sh"
need_build_tools
need_browser_tools
apt_install_missing install-browser-deps
