#!/usr/bin/env bash
# Builds TAVIK 60 and starts the standalone application (needs a desktop session).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/build.sh
exec "build/TAVIK60_artefacts/Release/Standalone/TAVIK 60" "$@"
