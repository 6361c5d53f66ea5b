#!/usr/bin/env bash
# Builds the service and the benchmark tools, runs every benchmark against the
# service started in a temporary folder, and prints each figure beside the
# same work done by its reference, with the ratio.
#   bench/run.sh            (BUILD_DIR=build-bench, SECONDS_PER_RUN=8, LIST_ENTRIES=1000000)
#   BENCH_ONLY=export,idle bench/run.sh   runs only the named sections
#   (upload, slowdisk, decode, static, listing, export, idle, limits, bulk)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${BUILD_DIR:-build-bench}
secs=${SECONDS_PER_RUN:-8}
entries=${LIST_ENTRIES:-1000000}
export_entries=${EXPORT_ENTRIES:-10000}
only=${BENCH_ONLY:-upload,slowdisk,decode,static,listing,export,idle,limits,bulk}
wanted() { [[ ",$only," == *",$1,"* ]]; }

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELLIN_BUILD_BENCH=ON -DQUELLIN_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target quellin quellin_load quellin_upload_reference quellin_listing_reference \
  quellin_startup_probe quellin_decode_bench quellin_slow_sync >/dev/null
# QUELLIN_BIN runs another build of the service (an earlier one, for a before/after row).
bin=${QUELLIN_BIN:-$root/$build/src/quellin}
load=$root/$build/bench/quellin_load
upref=$root/$build/bench/quellin_upload_reference
listref=$root/$build/bench/quellin_listing_reference
probe=$root/$build/bench/quellin_startup_probe
decode=$root/$build/bench/quellin_decode_bench
slow_sync=$root/$build/bench/libquellin_slow_sync.so

work=$(mktemp -d /tmp/quellin-bench-XXXXXX)
chmod 755 "$work"  # nginx workers run as another user
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])' 2>/dev/null ||
  echo $((20000 + RANDOM % 20000)); }
field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p" <<<"$2"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
row() { printf '%-44s %14s %14s %8s\n' "$1" "$2" "$3" "$4"; }

# Starts the service in folder $1 on port $2; sets svc_pid.
start_service() {
  local dir=$1 port=$2
  mkdir -p "$dir/images"
  cat >"$dir/quellin.json" <<JSON
{"ImagePath":"$dir/images","Port":"$port","BrowserPort":$port,"TenantID":1,"ShopCode":"S1","LocalIp":"127.0.0.1",
 "Url":{"QuellinUrl":"http://127.0.0.1:1/q","DevopsUrl":"http://127.0.0.1:1/d"}}
JSON
  # svc_env: extra environment of the service (the slow-disk shim).
  (cd "$dir" && exec env ${svc_env:-} "$bin" >/dev/null 2>"$dir/stderr.txt") &
  svc_pid=$!
  pids+=("$svc_pid")
  for _ in $(seq 1 500); do
    if curl -s -o /dev/null -H 'tenantId: 1' -H 'shopCode: S1' "http://127.0.0.1:$port/api/v1/quellin/getCameraInfo"; then
      return 0
    fi
    sleep 0.02
  done
  echo "service did not start in $dir" >&2
  exit 1
}
stop_service() { kill "$svc_pid" 2>/dev/null || true; wait "$svc_pid" 2>/dev/null || true; }
kb() { sed -n "s/^$2:[[:space:]]*\([0-9]*\).*/\1/p" "/proc/$1/status"; }
# Starts the service in folder $1 on port $2 over a store holding $3 entries
# of 3 images each (the schema made by the service itself); sets svc_pid.
start_populated() {
  start_service "$1" "$2"
  stop_service
  "$listref" populate --db "$1/quellin.db" --entries "$3" --images-per 3 >/dev/null
  start_service "$1" "$2"
}

echo "quellin benchmarks on $(nproc) cores, $(date -u +%F)"
row "benchmark" "quellin" "reference" "ratio"

# One 200 KB JPEG-like file, uploaded and served.
head -c 4 /dev/zero | tr '\0' '\377' >"$work/img.jpg"
head -c 204796 /dev/urandom >>"$work/img.jpg"

if wanted upload; then
# --- upload: 3 images of about 200 KB ---------------------------------------
b64=$(base64 -w0 "$work/img.jpg")
img="{\"cameraName\":\"cam\",\"base64Image\":\"$b64\",\"shootingTime\":\"2022-05-23 10:11:12\",\"capacity\":0.2,\"imageContent\":\"front\"}"
printf '{"workerId":"W1","computerName":"PC","imageDTOList":[%s,%s,%s],"operateType":"card","content":"gate","keyID":"k1"}' \
  "$img" "$img" "$img" >"$work/upload.json"
port=$(free_port)
start_service "$work/up" "$port"
for c in 1 16; do
  q=$("$load" --port "$port" --conns "$c" --seconds "$secs" --method POST --path /api/v1/quellin/uploadImages \
    --body-file "$work/upload.json" --header "tenantId: 1" --header "shopCode: S1" || true)
  for j in delete wal; do
    mkdir -p "$work/ref-$c-$j"
    r=$("$upref" --dir "$work/ref-$c-$j" --threads "$c" --seconds "$secs" --body-file "$work/upload.json" --journal "$j")
    row "upload c=$c req/s (ref journal=$j)" "$(field rps "$q")" "$(field rps "$r")" "$(ratio "$(field rps "$q")" "$(field rps "$r")")"
    row "upload c=$c p50 ms (ref journal=$j)" "$(field p50_ms "$q")" "$(field p50_ms "$r")" "$(ratio "$(field p50_ms "$q")" "$(field p50_ms "$r")")"
    row "upload c=$c p99 ms (ref journal=$j)" "$(field p99_ms "$q")" "$(field p99_ms "$r")" "$(ratio "$(field p99_ms "$q")" "$(field p99_ms "$r")")"
  done
done
stop_service

fi

if wanted slowdisk; then
# --- upload on a slow disk: every flush 8 ms more (LD_PRELOAD shim) ---------
if [ ! -f "$work/upload.json" ]; then
  b64=$(base64 -w0 "$work/img.jpg")
  img="{\"cameraName\":\"cam\",\"base64Image\":\"$b64\",\"shootingTime\":\"2022-05-23 10:11:12\",\"capacity\":0.2,\"imageContent\":\"front\"}"
  printf '{"workerId":"W1","computerName":"PC","imageDTOList":[%s,%s,%s],"operateType":"card","content":"gate","keyID":"k1"}' \
    "$img" "$img" "$img" >"$work/upload.json"
fi
for c in 1 16; do
  port=$(free_port)
  svc_env="LD_PRELOAD=$slow_sync SLOW_SYNC_MS=8"
  start_service "$work/slow-$c" "$port"
  svc_env=
  q=$("$load" --port "$port" --conns "$c" --seconds "$secs" --method POST --path /api/v1/quellin/uploadImages \
    --body-file "$work/upload.json" --header "tenantId: 1" --header "shopCode: S1" || true)
  stop_service
  mkdir -p "$work/slowref-$c"
  r=$(LD_PRELOAD=$slow_sync SLOW_SYNC_MS=8 "$upref" --dir "$work/slowref-$c" --threads "$c" --seconds "$secs" \
    --body-file "$work/upload.json" --journal wal)
  row "slow disk upload c=$c req/s (ref WAL)" "$(field rps "$q")" "$(field rps "$r")" "$(ratio "$(field rps "$q")" "$(field rps "$r")")"
  row "slow disk upload c=$c p50 ms (ref WAL)" "$(field p50_ms "$q")" "$(field p50_ms "$r")" "$(ratio "$(field p50_ms "$q")" "$(field p50_ms "$r")")"
done
# Flushes per upload at c=16 on the real disk: the shim only counts.
for c in 1 16; do
  port=$(free_port)
  svc_env="LD_PRELOAD=$slow_sync SLOW_SYNC_MS=0 SYNC_COUNT_FILE=$work/syncs-$c"
  start_service "$work/count-$c" "$port"
  svc_env=
  before=$(cat "$work/syncs-$c" 2>/dev/null || echo 0)
  q=$("$load" --port "$port" --conns "$c" --seconds "$secs" --method POST --path /api/v1/quellin/uploadImages \
    --body-file "$work/upload.json" --header "tenantId: 1" --header "shopCode: S1" || true)
  after=$(cat "$work/syncs-$c")
  stop_service
  n=$(sqlite3 "$work/count-$c/quellin.db" "SELECT count(*) FROM daily_record")
  per=$(awk -v a="$after" -v b="$before" -v n="$n" 'BEGIN { if (n > 0) printf "%.2f", (a - b) / n; else print "n/a" }')
  goal=$([ "$c" = 1 ] && echo 2 || echo 0.5)
  row "flushes per upload, real disk, c=$c (goal $goal)" "$per" "$goal" "$(ratio "$per" "$goal")"
done
fi

if wanted decode; then
# --- decoding of request bodies -------------------------------------------------
if [ ! -f "$work/upload.json" ]; then
  b64=$(base64 -w0 "$work/img.jpg")
  img="{\"cameraName\":\"cam\",\"base64Image\":\"$b64\",\"shootingTime\":\"t\",\"capacity\":0.2,\"imageContent\":\"front\"}"
  printf '{"workerId":"W1","computerName":"PC","imageDTOList":[%s,%s,%s],"operateType":"card","content":"gate","keyID":"k1"}' \
    "$img" "$img" "$img" >"$work/upload.json"
fi
r=$("$decode" --body-file "$work/upload.json" --runs 200)
row "decode 800 KB upload body, p50 ms (goal 1)" "$(field p50_ms "$r")" "1" "$(ratio "$(field p50_ms "$r")" 1)"
# 100,000 distinct unknown keys (1.1 MB) on a route that decodes its body.
awk 'BEGIN { printf "{"; for (i = 0; i < 100000; i++) printf "\"unknown%06d\":1,", i; printf "\"page\":1,\"size\":1}" }' \
  >"$work/keys.json"
port=$(free_port)
start_service "$work/keys" "$port"
q=$("$load" --port "$port" --conns 1 --seconds 2 --method POST --path /api/v1/quellin/getDailyRecordList \
  --body-file "$work/keys.json" --header "tenantId: 1" --header "shopCode: S1" || true)
row "100,000 unknown keys answered, p50 ms (goal 100)" "$(field p50_ms "$q")" "100" "$(ratio "$(field p50_ms "$q")" 100)"
stop_service
fi

if wanted static; then
# --- static images at 64 connections, against nginx --------------------------
mkdir -p "$work/static/images/20220523"
: >"$work/paths.txt"
for i in $(seq 1 50); do
  cp "$work/img.jpg" "$work/static/images/20220523/$i.jpeg"
  echo "/images/20220523/$i.jpeg" >>"$work/paths.txt"
done
port=$(free_port)
start_service "$work/static" "$port"
q=$("$load" --port "$port" --conns 64 --seconds "$secs" --paths-file "$work/paths.txt" || true)
stop_service
if ! command -v nginx >/dev/null && [ -x /usr/sbin/nginx ]; then PATH=$PATH:/usr/sbin; fi
if ! command -v nginx >/dev/null; then
  (apt-get install -y nginx-light >/dev/null 2>&1 || apt-get install -y nginx >/dev/null 2>&1 ||
    sudo apt-get install -y nginx-light >/dev/null 2>&1) || true
fi
if command -v nginx >/dev/null; then
  nport=$(free_port)
  mkdir -p "$work/nginx"
  cat >"$work/nginx/nginx.conf" <<CONF
worker_processes auto;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  client_body_temp_path $work/nginx; proxy_temp_path $work/nginx; fastcgi_temp_path $work/nginx;
  uwsgi_temp_path $work/nginx; scgi_temp_path $work/nginx;
  server { listen 127.0.0.1:$nport; location /images/ { alias $work/static/images/; } }
}
CONF
  nginx -c "$work/nginx/nginx.conf" -g 'daemon off;' &
  ngx=$!
  pids+=("$ngx")
  sleep 0.5
  r=$("$load" --port "$nport" --conns 64 --seconds "$secs" --paths-file "$work/paths.txt" || true)
  kill "$ngx"
  wait "$ngx" 2>/dev/null || true
  row "static 200 KB GET c=64 req/s (ref nginx)" "$(field rps "$q")" "$(field rps "$r")" "$(ratio "$(field rps "$q")" "$(field rps "$r")")"
  row "static 200 KB GET c=64 p99 ms (ref nginx)" "$(field p99_ms "$q")" "$(field p99_ms "$r")" "$(ratio "$(field p99_ms "$q")" "$(field p99_ms "$r")")"
else
  row "static 200 KB GET c=64 req/s (no nginx)" "$(field rps "$q")" "-" "-"
fi

fi

if wanted listing; then
# --- listing at shop scale -----------------------------------------------------
list_body='{"queryParams":"","startTime":"","endTime":"","page":1,"size":10}'
echo "$list_body" >"$work/list.json"
port=$(free_port)
start_populated "$work/list" "$port" "$entries"
q=$("$load" --port "$port" --conns 1 --requests 30 --method POST --path /api/v1/quellin/getDailyRecordList \
  --body-file "$work/list.json" --header "tenantId: 1" --header "shopCode: S1" || true)
# A page of 1,000 entries with their 3,000 images.
echo '{"queryParams":"","startTime":"","endTime":"","page":1,"size":1000}' >"$work/list1k.json"
q1k=$("$load" --port "$port" --conns 1 --requests 20 --method POST --path /api/v1/quellin/getDailyRecordList \
  --body-file "$work/list1k.json" --header "tenantId: 1" --header "shopCode: S1" || true)
# A page of 100,000 entries in one answer: time to the last byte, whether the
# answer came whole, and the service's peak memory growth against its size.
hwm0=$(kb "$svc_pid" VmHWM)
big=$(curl -s -o "$work/list100k.out" -w '%{time_total} %{http_code}' --max-time 60 -H 'tenantId: 1' -H 'shopCode: S1' \
  -H 'Content-Type: application/json' -d '{"queryParams":"","startTime":"","endTime":"","page":1,"size":100000}' \
  "http://127.0.0.1:$port/api/v1/quellin/getDailyRecordList" || true)
hwm1=$(kb "$svc_pid" VmHWM)
stop_service
big_ms=$(awk '{ printf "%.1f", $1 * 1000 }' <<<"$big")
big_kb=$(( $(stat -c %s "$work/list100k.out" 2>/dev/null || echo 0) / 1024 ))
big_whole=no
if [ "$(awk '{ print $2 }' <<<"$big")" = 200 ] && python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); sys.exit(len(d["data"]["resultData"]["data"]) != 100000)' \
  "$work/list100k.out" 2>/dev/null; then big_whole=yes; fi
r=$("$listref" query --db "$work/list/quellin.db" --runs 30)
row "listing page+count, $entries entries, ms" "$(field p50_ms "$q")" "$(field total_ms "$r")" "$(ratio "$(field p50_ms "$q")" "$(field total_ms "$r")")"
row "  of which SQLite page / count ms" "-" "$(field page_ms "$r") / $(field count_ms "$r")" "-"
row "listing page of 1,000 + count, p50 ms (goal 30)" "$(field p50_ms "$q1k")" "30" "$(ratio "$(field p50_ms "$q1k")" 30)"
row "listing page of 100,000, ms (goal 3000; whole: $big_whole)" "$big_ms" "3000" "$(ratio "$big_ms" 3000)"
row "  peak RSS growth KB (goal 4x the answer's $big_kb KB)" "$((hwm1 - hwm0))" "$((big_kb * 4))" \
  "$(ratio "$((hwm1 - hwm0))" "$((big_kb * 4))")"

fi

if wanted export; then
# --- export of 10,000 entries --------------------------------------------------
# The export takes the whole range of the stored entries.
export_body='{"queryParams":"","startTime":"2000-01-01 00:00:00","endTime":"2100-01-01 00:00:00","page":1,"size":10}'
echo "$export_body" >"$work/export-body.json"
port=$(free_port)
start_populated "$work/export" "$port" "$export_entries"
hwm0=$(kb "$svc_pid" VmHWM)
q=$("$load" --port "$port" --conns 1 --requests 5 --method POST --path /api/v1/quellin/getDailyRecordExcel \
  --body-file "$work/export-body.json" --header "tenantId: 1" --header "shopCode: S1" || true)
hwm1=$(kb "$svc_pid" VmHWM)
curl -s -o "$work/export.json" -H 'tenantId: 1' -H 'shopCode: S1' -d "$export_body" \
  "http://127.0.0.1:$port/api/v1/quellin/getDailyRecordExcel"
stop_service
# The workbook travels as an array of byte numbers: its size is the count of elements.
wb_bytes=$(tr -cd ',' <"$work/export.json" | wc -c)
wb_kb=$(awk -v b="$wb_bytes" 'BEGIN { printf "%.0f", b / 1024 }')
row "export $export_entries entries, ms (goal 1000)" "$(field p50_ms "$q")" "1000" "$(ratio "$(field p50_ms "$q")" 1000)"
row "export peak RSS growth KB (goal 10x workbook)" "$((hwm1 - hwm0))" "$((wb_kb * 10))" "$(ratio "$((hwm1 - hwm0))" "$((wb_kb * 10))")"
row "  growth KB / workbook KB" "$((hwm1 - hwm0))" "$wb_kb" "$(ratio "$((hwm1 - hwm0))" "$wb_kb")"
row "  peak RSS KB during the exports" "$hwm1" "-" "-"

fi

if wanted idle; then
# --- idle memory and first answer ---------------------------------------------
port=$(free_port)
mkdir -p "$work/start/images"
cat >"$work/start/quellin.json" <<JSON
{"ImagePath":"$work/start/images","Port":"$port","BrowserPort":$port,"TenantID":1,"ShopCode":"S1","LocalIp":"127.0.0.1",
 "Url":{"QuellinUrl":"http://127.0.0.1:1/q","DevopsUrl":"http://127.0.0.1:1/d"}}
JSON
r=$("$probe" --binary "$bin" --dir "$work/start" --port "$port" --idle-seconds 3)
row "first answer after start ms (goal 100)" "$(field first_answer_ms "$r")" "100" "$(ratio "$(field first_answer_ms "$r")" 100)"
row "idle RSS KB (goal 15360)" "$(field idle_rss_kb "$r")" "15360" "$(ratio "$(field idle_rss_kb "$r")" 15360)"
fi

if wanted limits && command -v python3 >/dev/null; then
# --- bad luck: large uploads at once, a crowd of slow ones, idle connections --
probe=$root/bench/limits_probe.py
python3 - "$work" <<'PY'
import base64, json, os, sys
def body(n):
    img = {"cameraName": "cam", "base64Image": base64.b64encode(b"\xff\xd8\xff\xe0" + os.urandom(n)).decode(),
           "shootingTime": "2022-05-23 10:11:12", "capacity": 0.2, "imageContent": "front"}
    return json.dumps({"workerId": "W1", "computerName": "PC", "imageDTOList": [img], "operateType": "card",
                       "content": "gate", "keyID": "k1"})
open(sys.argv[1] + "/up32.json", "w").write(body(24 * 1024 * 1024 - 100))  # a 32 MB body
open(sys.argv[1] + "/up4k.json", "w").write(body(3000))
PY
port=$(free_port)
start_service "$work/limits-up" "$port"
q=$(python3 "$probe" uploads --pid "$svc_pid" --port "$port" --body-file "$work/up32.json" --count 8)
stop_service
goal=$(( (2 * 8 * 32 + 64) * 1024 ))
row "8 x 32 MB uploads, peak RSS growth KB (goal 2x bodies + 64 MB)" "$(field rss_growth_kb "$q")" "$goal" \
  "$(ratio "$(field rss_growth_kb "$q")" "$goal")"
port=$(free_port)
start_service "$work/limits-slow" "$port"
q=$(python3 "$probe" slow --pid "$svc_pid" --port "$port" --body-file "$work/up4k.json" --count 1500 --seconds 3)
stop_service
# The goal: 64 handler threads, one I/O thread a core, the main thread and the job schedule.
threads_goal=$((64 + $(nproc) + 2))
row "1,500 slow uploads, most threads (goal 64 + I/O + 2)" "$(field max_threads "$q")" "$threads_goal" \
  "$(ratio "$(field max_threads "$q")" "$threads_goal")"
port=$(free_port)
# The service starts under the usual soft limit of 1,024; the probe needs more itself.
(ulimit -Sn 1024 && start_service "$work/limits-idle" "$port" && ulimit -Sn "$(ulimit -Hn)" &&
  python3 "$probe" idle --port "$port" --count 1100 >"$work/idle.txt"; stop_service)
row "request beside 1,100 idle conns, soft limit 1,024, ms (goal 2000)" "$(field answer_ms "$(cat "$work/idle.txt")")" \
  "2000" "$(ratio "$(field answer_ms "$(cat "$work/idle.txt")")" 2000)"
# Fairness of the body budget: large uploads at once, bodies that never come,
# requests whose clients left.
python3 - "$work" <<'PY'
import base64, json, os, sys
def body(n):
    img = {"cameraName": "cam", "base64Image": base64.b64encode(b"\xff\xd8\xff\xe0" + os.urandom(n)).decode(),
           "shootingTime": "2022-05-23 10:11:12", "capacity": 0.2, "imageContent": "front"}
    return json.dumps({"workerId": "W1", "computerName": "PC", "imageDTOList": [img], "operateType": "card",
                       "content": "gate", "keyID": "k1"})
open(sys.argv[1] + "/up40.json", "w").write(body(30_000_000 - 300))  # a 40 MB body
open(sys.argv[1] + "/up57.json", "w").write(body(42_750_000 - 300))  # a 57 MB body
open(sys.argv[1] + "/up800k.json", "w").write(body(600_000))  # an 800 KB body
PY
port=$(free_port)
start_service "$work/limits-fair" "$port"
for uploads in "8 up40" "6 up57"; do
  set -- $uploads
  q=$(python3 "$probe" fair --port "$port" --body-file "$work/$2.json" --count "$1")
  row "$1 x ${2#up} MB uploads at once: stored / 503 / cut (goal all stored or 503)" \
    "$(field stored "$q") / $(field refused_503 "$q") / $(field cut "$q")" "$1 / 0 / 0" ""
  row "  20-byte listing POST beside them, slowest ms (goal 100)" "$(field slowest_listing_ms "$q")" "100" \
    "$(ratio "$(field slowest_listing_ms "$q")" 100)"
done
q=$(python3 "$probe" trickle --port "$port" --body-file "$work/up800k.json" --count 300)
row "300 uploads with one body byte; listing POST ms (goal 100)" "$(field listing_ms "$q")" "100" \
  "$(ratio "$(field listing_ms "$q")" 100)"
row "  and an 800 KB upload beside them, ms (goal 100)" "$(field upload_ms "$q")" "100" \
  "$(ratio "$(field upload_ms "$q")" 100)"
q=$(python3 "$probe" abandoned --port "$port" --count 6000)
row "a search after 6,000 abandoned ones, ms (goal 1000)" "$(field answer_ms "$q")" "1000" \
  "$(ratio "$(field answer_ms "$q")" 1000)"
stop_service
fi

if wanted bulk && command -v python3 >/dev/null; then
# --- bulk requests: many cameras in one registration, many images in one upload --
python3 - "$work" <<'PY'
import json, sys
cams = [{"cameraUUID": "", "cameraIP": "10.0.%d.%d" % (i // 250, i % 250 + 1), "cameraSN": "SN%06d" % i,
         "cameraPort": "8000", "loginName": "admin", "password": "p", "cameraName": "cam%d" % i,
         "lastTime": "", "state": 1} for i in range(20000)]
open(sys.argv[1] + "/cams20k.json", "w").write(json.dumps(
    {"computerUUID": "", "computerSN": "PC-BULK", "computerName": "PC", "cameraInfoDTOList": cams}))
img = "/9j/4AAQSkZJRgABAQEASABIAAD/2wBDAP//////////////////////////////////////////////////////////////////" \
      "////////////////////wgALCAABAAEBAREA/8QAFBABAAAAAAAAAAAAAAAAAAAAAP/aAAgBAQABPxA="
imgs = [{"cameraName": ("n%05d" % i) * 334, "shootingTime": "2022-05-23 10:11:12", "capacity": 0.0001,
         "imageContent": "x", "base64Image": img} for i in range(5000)]
open(sys.argv[1] + "/imgs5k.json", "w").write(json.dumps(
    {"workerId": "W1", "computerName": "PC", "operateType": "card", "content": "c", "keyID": "k",
     "imageDTOList": imgs}))
PY
port=$(free_port)
start_service "$work/bulk" "$port"
post_ms() {
  curl -s -o "$work/bulk.out" -w '%{time_total}' -H 'tenantId: 1' -H 'shopCode: S1' \
    -H 'Content-Type: application/json' --data-binary "@$1" "http://127.0.0.1:$port/api/v1/quellin/$2" |
    awk '{ printf "%.1f", $1 * 1000 }'
  grep -q '"resultCode":"200"' "$work/bulk.out" || { echo "bulk $2 failed: $(head -c 300 "$work/bulk.out")" >&2; }
}
ms=$(post_ms "$work/imgs5k.json" uploadImages)
row "5,000 images, 2,000-char names, one upload, ms (goal 1000)" "$ms" 1000 "$(ratio "$ms" 1000)"
ms=$(post_ms "$work/cams20k.json" saveCameraInfo)
row "20,000 cameras in one registration, ms (goal 1000)" "$ms" 1000 "$(ratio "$ms" 1000)"
stop_service
fi
