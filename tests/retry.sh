#!/usr/bin/env bash
# Runs a test program up to three times, each run bounded in time.
# Usage: retry.sh SECONDS PROGRAM [ARGS...]
# Only where a fault outside the program can fail a run now and then.
# The tone recording: its private sound servers and recorder share a small,
# busy machine, and now and then one of them is held up long enough that a
# few milliseconds of sound go missing from the recording (seen about once in
# 25 runs, on PipeWire and PulseAudio alike).
# The scanner tests: SANE's own test device stops its reader thread
# asynchronously when a scan ends or is cancelled, and now and then that thread
# is stopped inside the C library's allocator and takes its lock with it; the
# next allocation in the process then waits for ever. SANE runs in the scanner
# helper, so the test program itself no longer hangs: it gives the helper up
# after its bound and the run fails. A fresh attempt is still the only way
# round a fault of the device's back end.
set -u
limit=$1
shift
for attempt in 1 2 3; do
  timeout --kill-after=5 "$limit" "$@" && exit 0
  echo "retry.sh: attempt $attempt of $* failed or hung (exit $?)" >&2
done
exit 1
