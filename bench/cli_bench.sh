#!/usr/bin/env bash
# zarvo-cli beside curl, aria2c and axel on the same files from local servers: one command,
# not part of CI or scripts/test.sh. Installs what it needs, builds zarvo-cli in the Release
# build folder build-bench/ (no sanitizers), starts nginx and vsftpd on free 127.0.0.1 ports
# in a temporary folder and prints median times, ratios to aria2c and peak memory.
#
#   bench/cli_bench.sh              every case, 3 runs per program
#   RUNS=1 bench/cli_bench.sh P1    only the cases named (P1 P2 P3 P5 FTP LIMIT P6), once each
#   TOOLS="zarvo-cli aria2c" bench/cli_bench.sh P2   only some of the programs
#   ZARVO_CLI=/path/to/zarvo-cli bench/cli_bench.sh P6   another build of zarvo-cli (an
#                                   earlier one, to compare), its shipped files beside it
#
# Cases:
#   P1   64 MB from one server limited to 8 MB/s per connection, 4 connections
#   P2   64 MB from two mirrors limited to 1 MB/s and 8 MB/s per connection; the address
#        given is the 1 MB/s one, zarvo-cli learns the other from mirrors.lst, aria2c and
#        axel get both on their command line
#   P3   256 MB unthrottled over loopback, join included
#   P5   64 MB from three mirrors limited to 1, 4 and 8 MB/s per connection; the address
#        given is the 1 MB/s one, zarvo-cli learns the others from mirrors.lst, aria2c and
#        axel get all three on their command line
#   FTP  256 MB from vsftpd (anonymous), unthrottled
#   LIMIT 16 MB unthrottled, every program held to 2048 kB/s in all (zarvo-cli --limit 2048)
#   P6   a batch: 200 different files of 64 KB unthrottled, 8 downloads at a time, one
#        connection each (zarvo-cli -j 8, aria2c -j8 -x1 -i LIST, curl --parallel
#        --parallel-max 8); axel fetches one file per run and sits this one out.
#        STRACE=1 adds one zarvo-cli run under strace -f -c and prints its fsync, rename,
#        open, unlink and folder-listing counts per download (the renames include each
#        file's move into the output folder: one per download).
# Every output is checked (size and sha256); zarvo-cli must exit 0. The temporary folder
# holds every home folder the programs see and is removed at the end.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-3}
cases=("$@")
((${#cases[@]})) || cases=(P1 P2 P3 P5 FTP LIMIT P6)
batch_files=200
limit_kb=""

# --- packages ----------------------------------------------------------------------------
source "$top/bench/prepare.sh"
prepare_bench nginx-light vsftpd aria2 axel curl time
cmake --build "$build" --target zarvo-cli
zarvo_cli=${ZARVO_CLI:-$build/bin/zarvo-cli}
[ -x "$zarvo_cli" ] || zarvo_cli=$(find "$build" -type f -name zarvo-cli -perm -u+x | head -n1)
[ -x "$zarvo_cli" ] || { echo "no zarvo-cli in $build" >&2; exit 1; }

# nginx and vsftpd live in /usr/sbin, which a plain user's PATH may lack.
export PATH="$PATH:/usr/sbin:/sbin"
gnu_time=/usr/bin/time

# --- temporary folder and servers --------------------------------------------------------
work=$(mktemp -d "${TMPDIR:-/tmp}/zarvo-cli-bench.XXXXXX")
server_pids=()
cleanup() {
  local pid
  for pid in "${server_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${server_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

www="$work/www"
mkdir -p "$www" "$work/nginx/tmp" "$work/ftp-empty"
echo "Creating the files..."
head -c 64M /dev/urandom >"$www/file64.bin"
head -c 256M /dev/urandom >"$www/file256.bin"
head -c 16M /dev/urandom >"$www/file16.bin"
declare -A sha size
for f in file16.bin file64.bin file256.bin; do
  sha[$f]=$(sha256sum "$www/$f" | cut -d' ' -f1)
  size[$f]=$(stat -c %s "$www/$f")
done
# the batch: every file different, so that a file fetched under another's name shows
mkdir -p "$www/batch"
for ((i = 0; i < batch_files; i++)); do head -c 64K /dev/urandom >"$www/batch/b$i.bin"; done
(cd "$www/batch" && sha256sum -- *.bin >"$work/batch.sha256")

port_is_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
free_port() {
  local p
  while :; do
    p=$((20000 + RANDOM % 40000))
    port_is_free "$p" && { echo "$p"; return; }
  done
}
# Waits until something listens on the port, or the server process has gone.
wait_listening() {
  local pid=$1 port=$2 i
  for ((i = 0; i < 100; i++)); do
    kill -0 "$pid" 2>/dev/null || return 1
    port_is_free "$port" || return 0
    sleep 0.1
  done
  return 1
}

# One server block per address: "main" is unthrottled, "p1" and "fast" allow 8 MB/s per
# connection, "mid" 4 MB/s, "slow" 1 MB/s. Workers of a root master would run as nobody,
# who cannot enter the private temporary folder.
start_nginx() {
  local attempt d="$work/nginx" user="" name
  [ "$(id -u)" -eq 0 ] && user="user root root;"
  for attempt in 1 2 3; do
    declare -gA port=([main]=$(free_port) [p1]=$(free_port) [slow]=$(free_port) [mid]=$(free_port)
                      [fast]=$(free_port))
    declare -A rate=([main]=0 [p1]=8m [slow]=1m [mid]=4m [fast]=8m)
    {
      echo "$user"
      echo "worker_processes 1;"
      echo "pid $d/nginx.pid;"
      echo "error_log $d/error.log;"
      echo "events { worker_connections 256; }"
      echo "http {"
      echo "  access_log off;"
      echo "  sendfile on;"
      echo "  client_body_temp_path $d/tmp/body;"
      echo "  proxy_temp_path $d/tmp/proxy;"
      echo "  fastcgi_temp_path $d/tmp/fastcgi;"
      echo "  uwsgi_temp_path $d/tmp/uwsgi;"
      echo "  scgi_temp_path $d/tmp/scgi;"
      echo "  default_type application/octet-stream;"
      echo "  keepalive_requests 10000;"
      for name in main p1 slow mid fast; do
        echo "  server { listen 127.0.0.1:${port[$name]}; root $www; limit_rate ${rate[$name]}; }"
      done
      echo "}"
    } >"$d/nginx.conf"
    nginx -p "$d" -e "$d/error.log" -c "$d/nginx.conf" -g "daemon off;" >"$d/output.log" 2>&1 &
    local pid=$!
    local ok=1
    for name in main p1 slow mid fast; do wait_listening "$pid" "${port[$name]}" || ok=0; done
    if ((ok)); then server_pids+=("$pid"); return 0; fi
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  echo "nginx did not start:" >&2
  cat "$d/error.log" "$d/output.log" >&2 || true
  return 1
}

# Anonymous vsftpd serving $www; run as the launching user without chroot or sandbox,
# which a private temporary folder does not allow and loopback does not need.
start_vsftpd() {
  local attempt low pid
  for attempt in 1 2 3; do
    ftp_port=$(free_port)
    low=$((30000 + RANDOM % 20000))
    cat >"$work/vsftpd.conf" <<EOF
listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
listen_port=$ftp_port
background=NO
anonymous_enable=YES
no_anon_password=YES
local_enable=NO
write_enable=NO
anon_root=$www
run_as_launching_user=YES
seccomp_sandbox=NO
secure_chroot_dir=$work/ftp-empty
pasv_enable=YES
pasv_address=127.0.0.1
pasv_min_port=$low
pasv_max_port=$((low + 199))
port_enable=YES
connect_from_port_20=NO
xferlog_enable=NO
syslog_enable=NO
vsftpd_log_file=$work/vsftpd.log
hide_ids=YES
EOF
    vsftpd "$work/vsftpd.conf" >"$work/vsftpd.out" 2>&1 &
    pid=$!
    if wait_listening "$pid" "$ftp_port"; then server_pids+=("$pid"); return 0; fi
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  echo "vsftpd did not start:" >&2
  cat "$work/vsftpd.out" >&2 || true
  return 1
}

start_nginx
start_vsftpd
url() { echo "http://127.0.0.1:${port[$1]}/$2"; }

# --- one timed run -----------------------------------------------------------------------
# run_tool TOOL FILE URL... : runs TOOL on the addresses (the first is the one a user would
# type, the others are mirrors of it) in fresh home and output folders, checks the output
# and prints "seconds peak-kB", or "FAIL reason".
run_tool() {
  local tool=$1 file=$2
  shift 2
  local r="$work/run"
  rm -rf "$r"
  mkdir -p "$r/home" "$r/out" "$r/zarvo" "$r/config" "$r/runtime"
  chmod 700 "$r/runtime"
  local envs=(env -i "PATH=$PATH" "HOME=$r/home" "LANG=C.UTF-8" "TMPDIR=$r"
              "XDG_CONFIG_HOME=$r/home/.config" "XDG_DATA_HOME=$r/home/.local/share"
              "XDG_CACHE_HOME=$r/home/.cache" "XDG_DOWNLOAD_DIR=$r/out"
              "XDG_RUNTIME_DIR=$r/runtime")
  local cmd
  case $tool in
    zarvo-cli)
      # The mirror list of the program folder: the addresses of the run are one group.
      local u
      {
        echo "// mirrors of this run"
        if (($# > 1)); then for u in "$@"; do echo "bench,local,1,${u%/*}/"; done; fi
      } >"$r/zarvo/mirrors.lst"
      cmd=("${envs[@]}" "ZARVO_HOME=$r/zarvo" "ZARVO_CONFIG_DIR=$r/config"
           "$zarvo_cli" -q -d "$r/out" -s 4 --option SmallestSplitSize=100
           ${limit_kb:+--limit "$limit_kb"} "$1") ;;
    curl) cmd=("${envs[@]}" curl -q -sS -f ${limit_kb:+--limit-rate "${limit_kb}K"} -o "$r/out/$file" "$1") ;;
    aria2c)
      # The default smallest piece (20 MiB) would leave a 64 MB file only 3 connections.
      cmd=("${envs[@]}" aria2c --no-conf -q -x4 -s4 -k1M ${limit_kb:+--max-overall-download-limit="${limit_kb}K"}
           -d "$r/out" -o "$file" "$@") ;;
    axel) cmd=("${envs[@]}" axel -q -n4 ${limit_kb:+-s $((limit_kb * 1024))} -o "$r/out/$file" "$@") ;;
  esac
  local status=0
  timeout 900 "$gnu_time" -f '%e %M' -o "$r/time" "${cmd[@]}" >"$r/stdout" 2>"$r/stderr" || status=$?
  if ((status != 0)); then
    echo "FAIL exit $status: $(head -c 300 "$r/stderr" | tr '\n' ' ')"
    return
  fi
  local got="$r/out/$file"
  if [ ! -f "$got" ]; then echo "FAIL no $file in the output folder"; return; fi
  if [ "$(stat -c %s "$got")" != "${size[$file]}" ]; then
    echo "FAIL size $(stat -c %s "$got") instead of ${size[$file]}"
    return
  fi
  if [ "$(sha256sum "$got" | cut -d' ' -f1)" != "${sha[$file]}" ]; then
    echo "FAIL sha256 differs"
    return
  fi
  tail -n1 "$r/time"
}

# run_batch TOOL : fetches the 200 batch files with TOOL, 8 at a time, in fresh home and
# output folders, checks every file and prints "seconds peak-kB", or "FAIL reason".
# With STRACE_OUT set, zarvo-cli runs under strace -f -c (its summary goes there).
run_batch() {
  local tool=$1 r="$work/run" i
  rm -rf "$r"
  mkdir -p "$r/home" "$r/out" "$r/zarvo" "$r/config" "$r/runtime"
  chmod 700 "$r/runtime"
  local envs=(env -i "PATH=$PATH" "HOME=$r/home" "LANG=C.UTF-8" "TMPDIR=$r"
              "XDG_CONFIG_HOME=$r/home/.config" "XDG_DATA_HOME=$r/home/.local/share"
              "XDG_CACHE_HOME=$r/home/.cache" "XDG_DOWNLOAD_DIR=$r/out"
              "XDG_RUNTIME_DIR=$r/runtime")
  local urls=()
  for ((i = 0; i < batch_files; i++)); do urls+=("$(url main "batch/b$i.bin")"); done
  printf '%s\n' "${urls[@]}" >"$r/list"
  local cmd
  case $tool in
    zarvo-cli)
      echo "// no mirrors" >"$r/zarvo/mirrors.lst"
      cmd=("${envs[@]}" "ZARVO_HOME=$r/zarvo" "ZARVO_CONFIG_DIR=$r/config")
      # only the calls counted stop the program (seccomp): the run keeps about its pace, so
      # that the once-a-second saves happen about as often as without strace
      [ -n "${STRACE_OUT:-}" ] && cmd+=(strace -f -c --seccomp-bpf -o "$STRACE_OUT"
        -e trace=fsync,fdatasync,rename,renameat,renameat2,openat,unlink,getdents64)
      cmd+=("$zarvo_cli" -q -j 8 -d "$r/out" "${urls[@]}") ;;
    curl) cmd=("${envs[@]}" curl -q -sS -f --parallel --parallel-max 8 --output-dir "$r/out"
               --remote-name-all "${urls[@]}") ;;
    aria2c) cmd=("${envs[@]}" aria2c --no-conf -q -j8 -x1 -d "$r/out" -i "$r/list") ;;
    *) echo "FAIL $tool has no batch mode"; return ;;
  esac
  local status=0
  timeout 900 "$gnu_time" -f '%e %M' -o "$r/time" "${cmd[@]}" >"$r/stdout" 2>"$r/stderr" || status=$?
  if ((status != 0)); then
    echo "FAIL exit $status: $(head -c 300 "$r/stderr" | tr '\n' ' ')"
    return
  fi
  local count
  count=$(find "$r/out" -type f | wc -l)
  if ((count != batch_files)); then echo "FAIL $count files instead of $batch_files"; return; fi
  if ! (cd "$r/out" && sha256sum --quiet -c "$work/batch.sha256" >/dev/null 2>&1); then
    echo "FAIL some file differs"
    return
  fi
  tail -n1 "$r/time"
}

# One zarvo-cli run of the batch under strace -f -c: disk operations per download.
batch_syscalls() {
  local summary="$work/strace.txt" result
  command -v strace >/dev/null || { echo "  (no strace: counts skipped)"; return; }
  result=$(STRACE_OUT=$summary run_batch zarvo-cli)
  echo "  zarvo-cli under strace -f -c: $result"
  [[ $result == FAIL* ]] && return
  awk -v n="$batch_files" '
    $NF ~ /^(fsync|fdatasync|rename|renameat|renameat2|openat|unlink|getdents64)$/ {
      calls = ($4 ~ /^[0-9]+$/) ? $4 : $3
      printf "    %-12s %7d calls, %6.2f per download\n", $NF, calls, calls / n
    }' "$summary"
}

median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
max() { printf '%s\n' "$@" | sort -g | tail -n1; }

read -r -a tools <<<"${TOOLS:-zarvo-cli curl aria2c axel}"
declare -A med mem note
failures=0
absolute_url=""
bench_case() {
  local name=$1 file=$2
  shift 2
  local tool i result times kbs
  echo "$name: ${size[$file]} bytes; $*"
  for tool in "${tools[@]}"; do
    times=() kbs=() note[$name,$tool]=""
    for ((i = 1; i <= runs; i++)); do
      # curl fetches only the address a user would type; the others also get the mirrors
      if [ "$tool" = curl ]; then result=$(run_tool "$tool" "$file" "$1")
      elif [[ $tool == axel || $tool == zarvo-cli ]] && [ -n "$absolute_url" ]; then
        result=$(run_tool "$tool" "$file" "$absolute_url")
      else result=$(run_tool "$tool" "$file" "$@"); fi
      printf '  %-9s run %d: %s\n' "$tool" "$i" "$result"
      if [[ $result == FAIL* ]]; then
        note[$name,$tool]="failed"
        failures=$((failures + 1))
        continue
      fi
      times+=("${result% *}")
      kbs+=("${result#* }")
    done
    if ((${#times[@]})); then
      med[$name,$tool]=$(median "${times[@]}")
      mem[$name,$tool]=$(max "${kbs[@]}")
    fi
  done
}

# The batch: the programs take turns run by run, so that a busy moment of the shared
# machine does not land on one program only.
batch_case() {
  local tool i result
  declare -A batch_times=() batch_kbs=()
  echo "P6: $batch_files files of 64 KB, 8 at a time"
  for ((i = 1; i <= runs; i++)); do
    for tool in "${tools[@]}"; do
      [ "$tool" = axel ] && continue
      result=$(run_batch "$tool")
      printf '  %-9s run %d: %s\n' "$tool" "$i" "$result"
      if [[ $result == FAIL* ]]; then
        note[P6,$tool]="failed"
        failures=$((failures + 1))
        continue
      fi
      batch_times[$tool]+="${result% *} "
      batch_kbs[$tool]+="${result#* } "
    done
  done
  for tool in "${tools[@]}"; do
    [ -n "${batch_times[$tool]:-}" ] || continue
    # shellcheck disable=SC2086
    med[P6,$tool]=$(median ${batch_times[$tool]})
    # shellcheck disable=SC2086
    mem[P6,$tool]=$(max ${batch_kbs[$tool]})
  done
  [ "${STRACE:-0}" = 1 ] && batch_syscalls
  return 0
}

echo "zarvo-cli: $zarvo_cli"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores, $runs runs per program"
for c in "${cases[@]}"; do
  case $c in
    P1) bench_case P1 file64.bin "$(url p1 file64.bin)" ;;
    P2) bench_case P2 file64.bin "$(url slow file64.bin)" "$(url fast file64.bin)" ;;
    P3) bench_case P3 file256.bin "$(url main file256.bin)" ;;
    P5) bench_case P5 file64.bin "$(url slow file64.bin)" "$(url mid file64.bin)" "$(url fast file64.bin)" ;;
    # axel and zarvo-cli take an address's path as absolute ("CWD /..."), which on a server
    # that does not chroot is the real root: they get the folder's full path. curl and
    # aria2c take it as relative to the login folder.
    FTP) absolute_url="ftp://127.0.0.1:$ftp_port$www/file256.bin"
         bench_case FTP file256.bin "ftp://127.0.0.1:$ftp_port/file256.bin"
         absolute_url="" ;;
    # every program held to 2048 kB/s in all: the real time it takes under the limit
    LIMIT) limit_kb=2048 bench_case LIMIT file16.bin "$(url main file16.bin)" ;;
    P6) batch_case ;;
    *) echo "unknown case $c (P1 P2 P3 P5 FTP LIMIT P6)" >&2; exit 2 ;;
  esac
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

# --- table -------------------------------------------------------------------------------
echo
echo "Median of $runs runs (seconds), ratio to aria2c, peak memory (MB, largest of the runs)"
printf '| %-4s | %-9s | %8s | %8s | %8s |\n' case program seconds "/ aria2c" "peak MB"
printf '|------|-----------|---------:|---------:|---------:|\n'
for c in "${cases[@]}"; do
  for tool in "${tools[@]}"; do
    [ "$c" = P6 ] && [ "$tool" = axel ] && continue
    t=${med[$c,$tool]:-}
    if [ -z "$t" ]; then
      printf '| %-4s | %-9s | %8s | %8s | %8s |\n' "$c" "$tool" failed - -
      continue
    fi
    a=${med[$c,aria2c]:-}
    ratio=-
    [ -n "$a" ] && ratio=$(awk -v t="$t" -v a="$a" 'BEGIN { if (a > 0) printf "%.2f", t / a; else print "-" }')
    mb=$(awk -v k="${mem[$c,$tool]}" 'BEGIN {printf "%.1f", k / 1024}')
    printf '| %-4s | %-9s | %8s | %8s | %8s |%s\n' "$c" "$tool" "$t" "$ratio" "$mb" \
      "${note[$c,$tool]:+ (some runs failed)}"
  done
done
((failures == 0)) || { echo "$failures runs failed" >&2; exit 1; }
