#!/bin/bash
# A stand-in for systemctl on hosts where systemd does not run, put first on PATH by the systemd
# backend tests. It records every command line in $SYSTEMCTL_STANDIN_DIR/calls and keeps each
# unit's state in $SYSTEMCTL_STANDIN_DIR/<unit>.state, the name of a `systemctl show` output in
# $SYSTEMCTL_SHOW_DATA (tests/data/systemctl-show). "start" makes a unit active-running (or the
# state named in <unit>.start-to), "stop" inactive-dead. A file fail-<verb> makes that verb
# fail as systemctl does (a message on stderr, status 1).
dir="${SYSTEMCTL_STANDIN_DIR:?}"
printf '%s\n' "$*" >>"$dir/calls"
verb="" unit="" value=0 props=()
while [ $# -gt 0 ]; do
  case "$1" in
    -p|--property) props+=("$2"); shift ;;
    --property=*) props+=("${1#--property=}") ;;
    --value) value=1 ;;
    --no-block|--quiet|-q|--no-pager) ;;
    -*) echo "systemctl stand-in: unknown option $1" >&2; exit 2 ;;
    *) if [ -z "$verb" ]; then verb="$1"; else unit="$1"; fi ;;
  esac
  shift
done
if [ -e "$dir/fail-$verb" ]; then
  echo "Failed to $verb $unit: Access denied" >&2
  exit 1
fi
state_file="$dir/$unit.state"
state="inactive-dead"
[ -s "$state_file" ] && state="$(cat "$state_file")"
case "$verb" in
  show)
    dump="${SYSTEMCTL_SHOW_DATA:?}/$state.txt"
    if [ ${#props[@]} -eq 0 ]; then cat "$dump"; exit 0; fi
    for list in "${props[@]}"; do
      IFS=, read -ra names <<<"$list"
      for p in "${names[@]}"; do
        line="$(grep -m1 "^$p=" "$dump")"
        if [ "$value" = 1 ]; then printf '%s\n' "${line#*=}"; else printf '%s\n' "$line"; fi
      done
    done ;;
  start)
    to="active-running"
    [ -s "$dir/$unit.start-to" ] && to="$(cat "$dir/$unit.start-to")"
    echo "$to" >"$state_file" ;;
  stop) echo "inactive-dead" >"$state_file" ;;
  enable|disable|daemon-reload|is-system-running) ;;
  *) echo "systemctl stand-in: unknown verb $verb" >&2; exit 2 ;;
esac
exit 0
