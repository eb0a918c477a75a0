#!/usr/bin/env bash
# Installs, from Debian's packages, what make lint needs: clang-format, clang-tidy (with
# run-clang-tidy), python3 for the layers' check, and what configuring the test and benchmark builds needs for their compile
# commands (the test tools). Only the missing pieces are installed.
set -euo pipefail

# shellcheck source=scripts/apt-install-missing.sh
. "$(dirname "$0")/apt-install-missing.sh"
need_test_tools
need_command clang-format clang-format
need_command run-clang-tidy clang-tidy
need_command python3 python3
apt_install_missing install-lint-deps
