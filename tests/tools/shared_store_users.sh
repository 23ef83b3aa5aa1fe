#!/usr/bin/env bash
# The store shared by the users of one machine: two users of one group edit
# one store in a directory that has the group and its set-group-id bit, and
# a third user, outside the group, can neither use nor change it and is told
# why. Needs root, to make the users and the group (removed again at the end);
# without it the test says that it is skipped, and why.
#   shared_store_users.sh HOST WORK
set -euo pipefail
host=$1 work=$2

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIPPED: making users and a group needs root, and this runs as $(id -un)"
  exit 0
fi
for tool in useradd groupadd userdel groupdel setpriv; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed"; exit 0; }
done

salt=$(printf '%05d' $((RANDOM % 100000)))
group=vmtest$salt
a=vmtesta$salt b=vmtestb$salt c=vmtestc$salt
cleanup() {
  for user in "$a" "$b" "$c"; do userdel "$user" 2>/dev/null || true; done
  groupdel "$group" 2>/dev/null || true
}
trap cleanup EXIT
groupadd "$group"
useradd -M -N -g "$group" -s /usr/sbin/nologin "$a"
useradd -M -N -g "$group" -s /usr/sbin/nologin "$b"
useradd -M -N -s /usr/sbin/nologin "$c"

fail() { echo "FAILED: $*" >&2; exit 1; }
as() { # USER COMMAND...: runs the host as USER with a strict umask
  local user=$1; shift
  (umask 077 && setpriv --reuid="$user" --regid="$(id -g "$user")" --init-groups "$@")
}
mode_of() { stat -c '%a %G' "$1"; }

rm -rf "$work"
mkdir -p "$work/data" "$work/shared"
chmod 755 "$work" "$work/data"
echo one >"$work/data/one.txt"
echo "the second" >"$work/data/two.txt"
chmod 644 "$work/data/"*.txt
chgrp "$group" "$work/shared"
chmod 2770 "$work/shared"
export VELMORA_SYSTEM_DIR=$work/shared
store=$work/shared/cid_store.dat
one=$work/data/one.txt two=$work/data/two.txt

# The first member makes the store: the group's, whatever the umask.
out=$(as "$a" "$host" add "$one" 2>&1) || fail "add as $a: $out"
[ "$(mode_of "$store")" = "660 $group" ] || fail "new store: $(mode_of "$store"), not 660 $group"
lock=$(ls "$work/shared/"velmora-mutex-*.lock)
[ "$(mode_of "$lock")" = "660 $group" ] || fail "new lock file: $(mode_of "$lock")"
out=$(as "$a" "$host" where 2>&1) || fail "where as $a: $out"
grep -q "^sharing: shared with the group $group" <<<"$out" || fail "where as $a: $out"
grep -q "(system directory)" <<<"$out" || fail "where as $a: $out"

# The second member edits it; the replace keeps the group and the mode.
out=$(as "$b" "$host" add "$two" 2>&1) || fail "add as $b: $out"
grep -q "^saved" <<<"$out" || fail "add as $b: $out"
[ "$(mode_of "$store")" = "660 $group" ] || fail "after $b's save: $(mode_of "$store")"
out=$(as "$b" "$host" query "$one" 2>&1) || fail "$b does not see $a's record: $out"
out=$(as "$a" "$host" query "$two" 2>&1) || fail "$a does not see $b's record: $out"
out=$(as "$a" "$host" remove "$two" 2>&1) || fail "remove as $a: $out"
[ "$(mode_of "$store")" = "660 $group" ] || fail "after $a's save: $(mode_of "$store")"

# A user outside the group can neither use the store nor change it, and
# where says why.
before=$(sha1sum <"$store")
out=$(as "$c" "$host" where --json 2>&1) && fail "where as $c found a store: $out"
grep -q '"location": "executable_directory"' <<<"$out" || fail "where as $c: $out"
grep -q 'the system directory is not used: .*Permission denied' <<<"$out" || fail "where as $c: $out"
out=$(as "$c" "$host" add "$two" 2>&1) && fail "add as $c succeeded: $out"
[ "$(sha1sum <"$store")" = "$before" ] || fail "$c changed the group's store"

# Without the set-group-id bit, a new store is its owner's alone.
rm -f "$store" "$lock"
chmod g-s "$work/shared"
out=$(as "$a" "$host" add "$one" 2>&1) || fail "add as $a: $out"
[ "$(stat -c '%a' "$store")" = 600 ] || fail "store without the bit: $(mode_of "$store")"
out=$(as "$a" "$host" where 2>&1) || fail "where as $a: $out"
grep -q "^sharing: its owner's ($a, mode 0600): .* has no set-group-id bit, so another user's host cannot open the store" <<<"$out" ||
  fail "where as $a: $out"
out=$(as "$b" "$host" where 2>&1) && fail "where as $b found the store: $out"
echo "the store is shared by its group only"
