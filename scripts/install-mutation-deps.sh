#!/usr/bin/env bash
# Installs, from Debian's packages, what make mutation needs: the test tools and Python 3, which
# runs tools/mutation.py (it uses Ninja when there is one, make otherwise). Only the missing
# pieces are installed, so a prepared machine pays nothing.
set -euo pipefail

# shellcheck source=scripts/apt-install-missing.sh
. "$(dirname "$0")/apt-install-missing.sh"
need_test_tools
need_command python3 python3
apt_install_missing install-mutation-deps
