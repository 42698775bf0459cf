#!/usr/bin/env bash
# The notifier against a private session bus: first with no notification service (a printed
# failure), then with the stand-in service, which must record the exact title and body.
#   notify_test.sh <notify probe>
set -euo pipefail
probe=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
py=/usr/bin/python3
[ -x "$py" ] || py=python3

dbus-run-session -- bash -c '
  set -euo pipefail
  if "$0" office 2>"$2/err"; then echo "sent without a service"; exit 1; fi
  grep -q "系统通知发送失败" "$2/err"
  "$3" "$1/fake_notifications.py" "$2/calls" &
  for i in $(seq 100); do [ -f "$2/calls.ready" ] && break; sleep 0.05; done
  "$0" "  office  "
  "$0"
  kill %1
' "$probe" "$here" "$work" "$py"

expected='{"app": "Quorbel", "summary": "「office」需要处理", "body": "连续崩溃，已停止自动重启。查看日志定位崩溃原因后手动重启。点开 Quorbel 可查看详情。", "icon": ""}
{"app": "Quorbel", "summary": "Quorbel 有实例需要处理", "body": "连续崩溃，已停止自动重启。查看日志定位崩溃原因后手动重启。点开 Quorbel 可查看详情。", "icon": ""}'
if [ "$(cat "$work/calls")" != "$expected" ]; then
  echo "recorded:"; cat "$work/calls"; exit 1
fi
echo "1 passed, 0 failed"
