#!/usr/bin/env bash
# Requests per second for one picture through lighttpd + Imagora, beside two
# references served by the same lighttpd in the same run: the same bytes as a
# static file, and a trivial C CGI program that only prints a header and the
# bytes (the floor of any CGI answer).
#
# Usage: bench/imagora_bench.sh [IMAGORA [DATABASE_FOLDER PICTURE]]
#   IMAGORA          the CGI program to measure; default
#                    $BUILD_DIR/pictureserver/Imagora
#   DATABASE_FOLDER  a database folder holding "<record ID>.img" files; without
#                    it a fixture is generated: a picture file written by
#                    $BUILD_DIR/bench/bench_picture_file_writer, or for a program
#                    named *_testsource the test program's file form
#   PICTURE          the "Picture" field, "<record ID>-<n>", e.g. R100-1
# With real picture files:
#   bench/imagora_bench.sh build/pictureserver/Imagora /srv/vaultia/Coins R100-1
#
# Environment: BUILD_DIR (build), CC (cc), BENCH_SECONDS per measurement (10),
# BENCH_CONNECTIONS (8), BENCH_THREADS wrk threads (2), BENCH_ROUNDS (3, the
# median is reported); the fixture: BENCH_PICTURES pictures (3) of
# BENCH_PICTURE_KB each (64), asking for number BENCH_PICTURE_NUMBER (2);
# BENCH_BMP_SIDE N (0: none) makes the one picture a run-length bitmap of
# N x N pixels in under a kilobyte, answered as GIF.
# A record of many large pictures:
#   BENCH_PICTURES=50 BENCH_PICTURE_KB=1024 BENCH_PICTURE_NUMBER=50 bench/imagora_bench.sh
# Needs lighttpd, wrk and curl (deps/install.sh). Listens on 127.0.0.1 only.
set -euo pipefail
export LC_ALL=C

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
seconds="${BENCH_SECONDS:-10}"
connections="${BENCH_CONNECTIONS:-8}"
threads="${BENCH_THREADS:-2}"
rounds="${BENCH_ROUNDS:-3}"
pictureKb="${BENCH_PICTURE_KB:-64}"
pictures="${BENCH_PICTURES:-3}"
pictureNumber="${BENCH_PICTURE_NUMBER:-2}"
bmpSide="${BENCH_BMP_SIDE:-0}"

die() { echo "imagora_bench: $*" >&2; exit 1; }
isCount() { [[ "$1" =~ ^[1-9][0-9]{0,5}$ ]]; }
for v in seconds connections threads rounds pictureKb pictures pictureNumber; do
  isCount "${!v}" || die "$v must be a positive whole number, not '${!v}'"
done
[ "$bmpSide" = 0 ] || { isCount "$bmpSide" && ((bmpSide <= 65535)); } || die "BENCH_BMP_SIDE is 0 to 65535"
((pictures <= 1000)) || die "BENCH_PICTURES is at most 1000"
((pictureNumber <= pictures)) || die "BENCH_PICTURE_NUMBER is at most BENCH_PICTURES"
((seconds <= 600)) || die "BENCH_SECONDS is at most 600"
((connections <= 256)) || die "BENCH_CONNECTIONS is at most 256"
((threads <= connections)) || threads=$connections

imagora="${1:-$build/pictureserver/Imagora}"
writer="$build/bench/bench_picture_file_writer"
database="${2:-}"
picture="${3:-}"
[ -x "$imagora" ] || die "no program at $imagora (build with scripts/build.sh first)"
if [ -n "$database" ]; then
  [ -d "$database" ] || die "no database folder $database"
  [ -n "$picture" ] || die "give the Picture field (<record ID>-<n>) with the database folder"
fi
lighttpd=""
for p in /usr/sbin/lighttpd /usr/local/sbin/lighttpd; do [ -x "$p" ] && lighttpd=$p && break; done
[ -n "$lighttpd" ] || die "lighttpd is not installed (bash deps/install.sh)"
command -v wrk >/dev/null || die "wrk is not installed (bash deps/install.sh)"
command -v curl >/dev/null || die "curl is not installed (bash deps/install.sh)"

work="$(mktemp -d "${TMPDIR:-/tmp}/imagora_bench.XXXXXX")"
# Its path goes into C source as a string literal.
case "$work" in *[\"\\]*) rm -rf "$work"; die "TMPDIR holds a quote or backslash" ;; esac
server=""
cleanup() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

docroot="$work/srv"
mkdir -p "$docroot/cgi-bin"
cp "$imagora" "$docroot/cgi-bin/Imagora"

# Little-endian bytes for printf.
le16() { printf '\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)); }
le32() { printf '%s%s' "$(le16 $(($1 & 65535)))" "$(le16 $(($1 >> 16 & 65535)))"; }

# A run-length bitmap of side x side pixels, two colours: a band of runs on a
# few rows, a delta down the middle, then the end of the picture (every pixel
# not written keeps the first colour).
writeRunLengthBmp() {
  local side=$1 out=$2 stream="" i
  for i in 1 2 3; do stream+='\x10\x01\x00\x00'; done
  stream+='\x00\x02\x40\xff\x20\x01\x00\x01'
  local streamBytes=$((3 * 4 + 8)) headerBytes=$((14 + 40 + 8))
  {
    printf 'BM'; printf "$(le32 $((headerBytes + streamBytes)))"; printf '\x00\x00\x00\x00'
    printf "$(le32 $headerBytes)"
    printf "$(le32 40)$(le32 "$side")$(le32 "$side")$(le16 1)$(le16 8)$(le32 1)$(le32 "$streamBytes")"
    printf "$(le32 2835)$(le32 2835)$(le32 2)$(le32 0)"
    printf '\x20\x40\x60\x00\xe0\xc0\xa0\x00'
    printf "$stream"
  } >"$out"
}

# The fixture: one record of BENCH_PICTURES pictures of random bytes behind a
# JPEG start (or one run-length bitmap), as a picture file (or in the test
# program's file form); number BENCH_PICTURE_NUMBER is asked for.
expected=""
testForm=""
if [ -z "$database" ]; then
  database="$work/data/Bench"
  ((bmpSide == 0)) || { pictures=1; pictureNumber=1; }
  picture="R1-$pictureNumber"
  mkdir -p "$database"
  img="$database/R1.img"
  case "$(basename "$imagora")" in *_testsource) testForm=1 ;; esac
  [ -n "$testForm" ] || [ -x "$writer" ] || die "no $writer to write the picture file (build the benchmarks)"
  [ -z "$testForm" ] || printf 'IMGTEST1 %d\n' "$pictures" >"$img"
  rows=()
  type=.jpg
  ((bmpSide == 0)) || type=.bmp
  for row in $(seq 1 "$pictures"); do
    bytes="$work/row$row"
    if ((bmpSide > 0)); then
      writeRunLengthBmp "$bmpSide" "$bytes"
    else
      { printf '\xff\xd8\xff\xe0'; head -c $((pictureKb * 1024 - 4)) /dev/urandom; } >"$bytes"
    fi
    if [ -n "$testForm" ]; then
      printf '%d %d\n%s' "${#type}" "$(stat -c %s "$bytes")" "$type" >>"$img"
      cat "$bytes" >>"$img"
    fi
    rows+=("$type:$bytes")
  done
  [ -n "$testForm" ] || "$writer" "$img" "${rows[@]}" || die "could not write the picture file"
  ((bmpSide > 0)) || expected="$work/row$pictureNumber"
fi
database="$(cd "$database" && pwd)"

# A free port: one nobody answers on, then lighttpd must bind it and serve our
# own file from it.
pickPort() {
  local port
  for _ in $(seq 1 50); do
    port=$((20000 + RANDOM % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return 0
    fi
  done
  return 1
}

# A lighttpd string literal.
q() {
  local s=${1//\\/\\\\}
  s=${s//\"/\\\"}
  printf '"%s"' "$s"
}

writeConfig() {
  local port=$1 type=$2
  cat >"$work/lighttpd.conf" <<EOF
server.modules = ("mod_cgi", "mod_setenv")
server.document-root = $(q "$docroot")
server.bind = "127.0.0.1"
server.port = $port
server.errorlog = $(q "$work/error.log")
server.upload-dirs = ($(q "$work"))
mimetype.assign = (".pic" => $(q "$type"))
cgi.assign = ("/Imagora" => "", "/trivial_cgi" => "")
setenv.add-environment = ("IMAGORA_BASE_FOLDER" => $(q "$(dirname "$database")"))
EOF
}

# Starts lighttpd; on return $server and $port are set. $1: the content type
# for the static file, $2: a file it must serve byte for byte.
startServer() {
  local type=$1 check=$2
  for _ in 1 2 3 4 5; do
    port="$(pickPort)" || die "found no free port"
    writeConfig "$port" "$type"
    "$lighttpd" -D -f "$work/lighttpd.conf" >>"$work/error.log" 2>&1 &
    server=$!
    for _ in $(seq 1 200); do
      kill -0 "$server" 2>/dev/null || break
      if curl -sS --max-time 5 -o "$work/probe" "http://127.0.0.1:$port/picture.pic" 2>/dev/null &&
        cmp -s "$work/probe" "$check"; then
        return 0
      fi
      sleep 0.05
    done
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
    server=""
  done
  die "lighttpd did not start: $(tail -5 "$work/error.log" 2>/dev/null)"
}

stopServer() {
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  server=""
}

# Percent-encodes a form field value, byte by byte.
formValue() {
  local s=$1 out="" c i
  for ((i = 0; i < ${#s}; i++)); do
    c=${s:i:1}
    case "$c" in
      [A-Za-z0-9._~-]) out+=$c ;;
      *) out+=$(printf '%%%02X' "'$c") ;;
    esac
  done
  printf '%s' "$out"
}
imagoraPath="/cgi-bin/Imagora?Database=$(formValue "$(basename "$database")")&Picture=$(formValue "$picture")"

# First run: ask Imagora once for the picture; its reply body becomes the
# static file and the trivial program's answer.
printf 'none' >"$docroot/picture.pic"
startServer application/octet-stream "$docroot/picture.pic"
curl -sS --max-time 60 -D "$work/headers" -o "$work/picture" "http://127.0.0.1:$port$imagoraPath" ||
  die "Imagora did not answer"
status="$(head -1 "$work/headers" | cut -d' ' -f2)"
type="$(grep -i '^content-type:' "$work/headers" | head -1 | sed -e 's/^[^:]*:[[:space:]]*//' -e 's/\r$//')"
[ "$status" = 200 ] || die "Imagora answered status $status"
if [ "$type" = text/html ] || [ -z "$type" ]; then
  hint=""
  [ -n "$expected" ] && [ -n "$testForm" ] && hint=" (the test form is read only by Imagora_testsource)"
  die "Imagora answered with an HTML line, not a picture: $(head -c 200 "$work/picture")$hint"
fi
if [ -n "$expected" ]; then
  cmp -s "$work/picture" "$expected" || die "Imagora's bytes differ from the fixture's"
fi
[[ "$type" =~ ^[A-Za-z0-9.+/-]+$ ]] || die "unexpected content type '$type'"
stopServer

cp "$work/picture" "$docroot/picture.pic"
"${CC:-cc}" -O2 -Wall -Wextra -o "$docroot/cgi-bin/trivial_cgi" "$root/bench/trivial_cgi.c" \
  -DPICTURE_FILE="\"$work/picture\"" -DCONTENT_TYPE="\"$type\""
startServer "$type" "$work/picture"
curl -sS --max-time 60 -o "$work/trivial" "http://127.0.0.1:$port/cgi-bin/trivial_cgi" &&
  cmp -s "$work/trivial" "$work/picture" || die "the trivial CGI program's bytes differ"

names=(static trivial_cgi Imagora)
paths=("/picture.pic" "/cgi-bin/trivial_cgi" "$imagoraPath")

# Requests per second of one wrk run; errors and non-2xx replies make it fail.
measure() {
  local path=$1 duration=$2 out
  out="$(wrk -t "$threads" -c "$connections" -d "${duration}s" --timeout 30s "http://127.0.0.1:$port$path")"
  if grep -q -e 'Non-2xx' -e 'Socket errors' <<<"$out"; then
    echo "imagora_bench: errors while loading $path:" >&2
    echo "$out" >&2
    return 1
  fi
  awk '/^Requests\/sec:/ {print $2}' <<<"$out"
}

median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

echo "picture: $(stat -c %s "$work/picture") bytes, $type; Imagora: $imagora"
echo "wrk: $threads threads, $connections connections, ${seconds}s x $rounds rounds; $(nproc) cores; load: $(cut -d' ' -f1-3 /proc/loadavg)"
for i in 0 1 2; do measure "${paths[$i]}" 1 >/dev/null || die "warm-up failed"; done
declare -A results
for round in $(seq 1 "$rounds"); do
  for i in 0 1 2; do
    rps="$(measure "${paths[$i]}" "$seconds")" || die "measurement failed"
    results[${names[$i]}]+="$rps "
    printf '  round %d  %-12s %10s req/s\n' "$round" "${names[$i]}" "$rps"
  done
done
# wrk counts replies, not bytes: check Imagora still answers with the picture.
curl -sS --max-time 60 -o "$work/after" "http://127.0.0.1:$port$imagoraPath" &&
  cmp -s "$work/after" "$work/picture" || die "Imagora's reply changed under load"
stopServer

staticRps="$(median ${results[static]})"
trivialRps="$(median ${results[trivial_cgi]})"
imagoraRps="$(median ${results[Imagora]})"
echo "median req/s: static $staticRps, trivial_cgi $trivialRps, Imagora $imagoraRps"
awk -v s="$staticRps" -v t="$trivialRps" -v i="$imagoraRps" 'BEGIN {
  printf "static / Imagora:      %.2fx\n", s / i
  printf "trivial_cgi / Imagora: %.2fx (goal: at most 1.50x)\n", t / i
}'
