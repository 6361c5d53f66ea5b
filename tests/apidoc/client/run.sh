#!/usr/bin/env bash
# Generates a TypeScript client from docs/openapi.json (openapi-typescript,
# openapi-fetch, pinned in tools/), compiles flow.ts with tsc --strict and runs
# it against the real binary on a free loopback port. Exit 77 (skipped) when
# the tools are not installed, unless CI is set.
# Usage: run.sh <quellin binary>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../../.." && pwd)"
binary="$1"
tools="$root/tools/node_modules"
if [ ! -x "$tools/.bin/tsc" ] || [ ! -x "$tools/.bin/openapi-typescript" ]; then
  echo "client flow: tools missing in $tools; run scripts/install-deps.sh (needs Node.js 20.19 or later)" >&2
  if [ -n "${CI:-}" ]; then exit 1; fi
  exit 77
fi

work="$(mktemp -d)"
service_pid=""
cleanup() {
  if [ -n "$service_pid" ]; then kill "$service_pid" 2>/dev/null || true; wait "$service_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The client: types from the document, the program, compiled strictly (tsconfig.json).
mkdir -p "$work/client"
cp "$here/flow.ts" "$here/tsconfig.json" "$work/client/"
ln -s "$tools" "$work/client/node_modules"
export NO_UPDATE_NOTIFIER=1
"$tools/.bin/openapi-typescript" "$root/docs/openapi.json" -o "$work/client/api.d.ts" >/dev/null
"$tools/.bin/tsc" -p "$work/client" --outDir "$work/client/out"

# The service, on a port the system picks for us now.
port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
mkdir -p "$work/service/images"
cat > "$work/service/quellin.json" <<JSON
{"Port": "$port", "ImagePath": "./images", "LocalIp": "127.0.0.1", "TenantID": 1, "ShopCode": "S0001",
 "Url": {"QuellinUrl": "http://127.0.0.1:9/saas-quellin-service", "DevopsUrl": "http://127.0.0.1:9/saas-devops-service"}}
JSON
(cd "$work/service" && exec "$binary" > stdout.txt 2> stderr.txt) &
service_pid=$!
for _ in $(seq 1 100); do
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then break; fi
  sleep 0.1
done

if ! node "$work/client/out/flow.js" "http://127.0.0.1:$port"; then
  echo "--- service standard error:" >&2
  cat "$work/service/stderr.txt" >&2
  exit 1
fi
