#!/usr/bin/env bash
# Runs a test program as an unprivileged user (nobody, 65534) when the suite runs as root:
# permissions that stop every other user stop no one running as root, so the cases about them
# are only tested this way. Run by a user already, the program runs as it is.
# The program gets a home and temporary folder of its own, removed when it ends.
set -uo pipefail
if [ "$#" -lt 1 ]; then
    echo "usage: $0 program [argument...]" >&2
    exit 2
fi
if [ "$(id -u)" -ne 0 ]; then
    exec "$@"
fi
uid=65534
gid=65534
as_user=(setpriv --reuid="$uid" --regid="$gid" --clear-groups --)
if ! "${as_user[@]}" test -x "$1"; then
    # A build inside a folder closed to others (a private clone) cannot be tested this way: skipped, said.
    echo "$0: skipped: $1 cannot be run by user $uid: a folder above it is closed to other users" >&2
    exit 77
fi
home=$(mktemp -d) || exit 1
trap 'rm -rf "$home"' EXIT
chown "$uid:$gid" "$home" && chmod 700 "$home" || exit 1
HOME=$home TMPDIR=$home XDG_RUNTIME_DIR=$home "${as_user[@]}" "$@"
