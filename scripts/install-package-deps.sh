#!/usr/bin/env bash
# Installs, from Debian's packages, what make check-package needs besides the build tools:
# what make package needs (file, dpkg-dev, which also brings dpkg-parsechangelog), man-db and
# groff-base (man, groff) and mandoc for the manual page's lint, and lintian. Only the missing
# pieces are installed.
set -euo pipefail

# shellcheck source=scripts/apt-install-missing.sh
. "$(dirname "$0")/apt-install-missing.sh"
need_package_tools
need_command man man-db
need_command groff groff-base
need_command mandoc mandoc
need_command lintian lintian
apt_install_missing install-package-deps
