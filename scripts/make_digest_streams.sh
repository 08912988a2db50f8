#!/usr/bin/env bash
# Makes the streams of the output digest test, tests/data/digest/*.aac: the
# benchmark streams (scripts/make_bench_streams.sh) cut to two seconds. They
# are committed, since another ffmpeg would encode them differently; run this
# only to replace them, and take the new digests from the code they pin.
#   scripts/make_digest_streams.sh [OUTDIR]
set -euo pipefail
cd "$(dirname "$0")/.."
exec scripts/make_bench_streams.sh "${1:-tests/data/digest}" 2
