#!/usr/bin/env bash
# `cmake --install` makes the system store directory: shared by the group
# that the build names, with its set-group-id bit, when that group exists
# (made here as root, else that case is skipped); its owner's alone without
# one; and a directory that is there is left as it is. VELMORA_SYSTEM_DIR
# points the install, as it points the module, at a directory of the test's.
#   system_store_dir.sh BUILD_DIR WORK
set -euo pipefail
build=$1 work=$2
rm -rf "$work"
mkdir -p "$work"
fail() { echo "FAILED: $*" >&2; exit 1; }
install_into() { # DIR GROUP: installs the component, prints what it said
  VELMORA_SYSTEM_DIR=$1 VELMORA_STORE_GROUP=$2 \
    cmake --install "$build" --prefix "$work/prefix" --component system_store
}

out=$(install_into "$work/plain" "")
[ "$(stat -c '%a' "$work/plain")" = 755 ] || fail "without a group: $(stat -c '%a' "$work/plain")"
grep -q "its owner's alone; to share the store" <<<"$out" || fail "$out"

out=$(install_into "$work/no-group" "velmora-no-such-group")
[ "$(stat -c '%a' "$work/no-group")" = 755 ] || fail "missing group: $(stat -c '%a' "$work/no-group")"
grep -q "there is no group velmora-no-such-group" <<<"$out" || fail "$out"

mkdir -m 0700 "$work/there"
out=$(install_into "$work/there" "")
[ "$(stat -c '%a' "$work/there")" = 700 ] || fail "an existing directory was changed"
grep -q "Keeping the store directory: $work/there, as it is" <<<"$out" || fail "$out"

if [ "$(id -u)" -eq 0 ] && command -v groupadd >/dev/null; then
  group=vmstore$(printf '%05d' $((RANDOM % 100000)))
  groupadd "$group"
  trap 'groupdel "$group" 2>/dev/null || true' EXIT
  out=$(install_into "$work/shared" "$group")
  [ "$(stat -c '%a %G' "$work/shared")" = "2770 $group" ] ||
    fail "with a group: $(stat -c '%a %G' "$work/shared")"
  grep -q "shared by the group $group" <<<"$out" || fail "$out"
else
  echo "the case of a group that exists needs root to make one: not run"
fi
echo "cmake --install makes the store directory"
