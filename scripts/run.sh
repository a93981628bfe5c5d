#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine if needed, builds, and starts velmora.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh default
exec build/bin/velmora "$@"
