#!/usr/bin/env bash
# Builds the RPCP response fuzzer with clang++ (-fsanitize=fuzzer,address,undefined) and runs
# it briefly on a small seed corpus. Exits 77 (skipped) when clang++ or libFuzzer is missing.
set -euo pipefail
source_dir=$1
work_dir=$2
seconds=${3:-20}
if ! command -v clang++ >/dev/null; then
    echo "clang++ not found: fuzzer skipped"
    exit 77
fi
mkdir -p "$work_dir/corpus"
flags="-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I$source_dir"
if ! echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' |
        clang++ $flags -x c++ - -o "$work_dir/probe" 2>/dev/null; then
    echo "clang++ cannot link libFuzzer: fuzzer skipped"
    exit 77
fi
clang++ $flags -o "$work_dir/rpcp_response_fuzz" \
    "$source_dir/tests/rpc_transport/fuzz/rpcp_response_fuzz.cpp" \
    "$source_dir/rpc/transport/vyn_rpcpheader.cpp" \
    "$source_dir/common/charset.cpp" \
    "$source_dir/common/coding.cpp" \
    "$source_dir/common/text.cpp" \
    $(pkg-config --cflags --libs libcrypto++) -lz
# Seeds: response headers written by the test peer's own encoder.
python3 - "$source_dir/tests/rpc_transport/peers" "$work_dir/corpus" <<'PY'
import sys, zlib
sys.path.insert(0, sys.argv[1])
import rpcp_peer as p
out = sys.argv[2]
body = zlib.compress(b"hello " * 50, 1)
seeds = [
    p.encode_header({"status": 200, "length": 4}) + b"\x01\x00\x00\x00",
    p.encode_header({"status": 200, "compressed": True, "length": len(body)}) + body,
    p.encode_header({"status": 1700, "message": "Grüße\n\\".encode("cp1252"), "filename": b"a.txt"}),
    p.encode_header({"status": 204, "length": 10, "useragent": b"x" * 255}),
]
for i, seed in enumerate(seeds):
    open("%s/seed%d" % (out, i), "wb").write(seed)
PY
"$work_dir/rpcp_response_fuzz" -max_total_time="$seconds" -max_len=4096 -rss_limit_mb=1024 \
    -print_final_stats=1 "$work_dir/corpus"
