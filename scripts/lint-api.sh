#!/usr/bin/env bash
# Lints docs/openapi.json with the pinned outside tools (scripts/install-deps.sh
# installs them into tools/node_modules): redocly's recommended rules and
# spectral's oas rules, with the rules turned off that tools/redocly.yaml and
# tools/spectral.yaml name and explain. Fails on any error or warning.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="$root/tools/node_modules/.bin"
doc="${1:-$root/docs/openapi.json}"
if [ ! -x "$bin/redocly" ] || [ ! -x "$bin/spectral" ]; then
  echo "lint-api: tools missing in $bin; run scripts/install-deps.sh (needs Node.js 20.19 or later)" >&2
  # Skipped (77) where the tools cannot be had; a CI run must have them.
  if [ -n "${CI:-}" ]; then exit 1; fi
  exit 77
fi
export REDOCLY_TELEMETRY=off REDOCLY_SUPPRESS_UPDATE_NOTICE=true NO_UPDATE_NOTIFIER=1
cd "$root"
# redocly ends with status 0 on warnings, so its totals are read instead.
report="$("$bin/redocly" lint --config tools/redocly.yaml --format=json --max-problems 1000 "$doc" 2>/dev/null || true)"
REPORT="$report" node -e '
  let j;
  try { j = JSON.parse(process.env.REPORT); } catch (e) { console.error("redocly gave no report"); process.exit(1); }
  for (const p of j.problems) {
    const where = (p.location || []).map(l => l.pointer).join(" ");
    console.error(`redocly ${p.severity} ${p.ruleId}: ${p.message} ${where}`);
  }
  console.log(`redocly: ${j.totals.errors} errors, ${j.totals.warnings} warnings`);
  process.exit(j.totals.errors + j.totals.warnings === 0 ? 0 : 1);
'
"$bin/spectral" lint --quiet --ruleset tools/spectral.yaml --fail-severity hint "$doc"
echo "spectral: no findings"
