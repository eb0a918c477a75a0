#!/usr/bin/env bash
# Installs, from Debian's packages, what building and testing scoredex needs (make deps, test,
# test-sanitize): the build tools and libraries, GoogleTest, libvterm, strace, the locale
# sources and Gnumeric's ssconvert. Only the missing pieces are installed, so a prepared machine
# pays nothing.
set -euo pipefail

# shellcheck source=scripts/apt-install-missing.sh
. "$(dirname "$0")/apt-install-missing.sh"
need_test_tools
# The character maps and locale sources the screen tests build an ISO-8859-1 locale from.
need_file /usr/share/i18n/charmaps/ISO-8859-1.gz locales
need_file /usr/share/i18n/locales/en_US locales
apt_install_missing install-test-deps
