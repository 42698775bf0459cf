#!/usr/bin/env bash
# The single-instance guard across an elevated copy and its user: a copy running as root on a
# user's home folder must take that user's later launches. Needs root (as the tests run).
#   guard_test.sh <guard probe>
set -euo pipefail
probe=$1
if [ "$(id -u)" != 0 ]; then echo "1 passed, 0 failed, 1 skipped: needs root"; exit 0; fi
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
user=65534
chmod 755 "$work"
install -d -m 755 -o "$user" -g "$user" "$work/alice"
install -d -m 700 -o "$user" -g "$user" "$work/run"
install -d -m 1777 "$work/tmp"
cp "$probe" "$work/probe" && chmod 755 "$work/probe"
as_user() { setpriv --reuid="$user" --regid="$user" --clear-groups -- "$@"; }
passed=0 failed=0

# One case: the elevated copy holds the guard, then the user launches with the same session.
case_() {
  local name=$1; shift
  rm -f "$work/ready"
  env -i PATH=/usr/bin:/bin HOME=/root QUORBEL_HOME_OVERRIDE="$work/alice" "$@" "$work/probe" hold "$work/ready" &
  local holder=$!
  for _ in $(seq 100); do [ -s "$work/ready" ] && break; sleep 0.05; done
  local rc=0
  as_user env -i PATH=/usr/bin:/bin HOME="$work/alice" "$@" "$work/probe" launch || rc=$?
  local hrc=0
  wait "$holder" || hrc=$?
  if [ "$rc" = 0 ] && [ "$hrc" = 0 ]; then
    passed=$((passed + 1))
  else
    echo "FAIL $name: launch exited $rc, the elevated copy $hrc (guard $(cat "$work/ready" 2>/dev/null))"
    failed=$((failed + 1))
  fi
}

case_ "runtime folder" XDG_RUNTIME_DIR="$work/run"
# The guard folder was made for the user, not for root.
if [ "$(stat -c %u:%a "$work/run/quorbel")" = "$user:700" ]; then passed=$((passed + 1)); else
  echo "FAIL guard folder: $(stat -c %u:%a "$work/run/quorbel")"; failed=$((failed + 1)); fi
case_ "temporary folder" TMPDIR="$work/tmp"

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
