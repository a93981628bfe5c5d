#!/usr/bin/env bash
# Runs clang-tidy with the checks in .clang-tidy over the project's own sources, with the werror
# build's compile commands; fails on any finding. Each source is checked once, with its first
# compile command (some are built into several targets), and the build trees' generated files
# (moc, resources) are left out.
# Usage: scripts/tidy.sh [run-clang-tidy arguments...]   e.g. scripts/tidy.sh -j2
# VELMORA_TIDY_PRESET names another preset whose tree's compile commands to use (CI's,
# release-werror, which it has built already).
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${VELMORA_TIDY_PRESET:-werror}
tree=build-$preset
[ -f "$tree/compile_commands.json" ] || scripts/build.sh "$preset"
tidy=$(command -v run-clang-tidy-14 || command -v run-clang-tidy) ||
  { echo "run-clang-tidy not found: install clang-tidy (scripts/install-deps.sh)" >&2; exit 1; }
# The project's own source folders: the sources checked, and the headers whose findings count
# (generated files live in build trees). The one list of them.
folders="app d2xx_api d2xx_tty device_link library_file printable terminal_logic terminal_window
instrument_sim tools tests bench fuzz"
header_filter="/($(tr -s ' \n' '|' <<<"$folders" | sed 's/|$//'))/([^/]+/)*[^/]+\.h\$"
mkdir -p "$tree/tidy"
python3 - "$PWD" "$folders" "$tree" <<'PYTHON'
import json, os, sys
root = os.path.realpath(sys.argv[1])
folders = sys.argv[2].split()
tree = sys.argv[3]
own = tuple(f"{root}/{folder}/" for folder in folders)
with open(f"{tree}/compile_commands.json") as db:
    entries = json.load(db)
kept, seen = [], set()
gcc_only = {"-fno-gnu-unique"}
for entry in entries:
    path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
    if path.startswith(own) and path not in seen:
        seen.add(path)
        # Flags only GCC knows, which clang would reject as unknown arguments.
        if "command" in entry:
            entry["command"] = " ".join(w for w in entry["command"].split(" ") if w not in gcc_only)
        if "arguments" in entry:
            entry["arguments"] = [w for w in entry["arguments"] if w not in gcc_only]
        kept.append(entry)
with open(f"{tree}/tidy/compile_commands.json", "w") as db:
    json.dump(kept, db, indent=1)
PYTHON
"$tidy" -p "$tree/tidy" -quiet -header-filter="$header_filter" -j"$(nproc)" "$@"
