# The local stand-in service for the bench scripts that run the real client against it. Sourced
# from the top of the checkout, before the script reads its arguments: it builds what is missing
# and sets `after` (this build's client), `work` (a temporary directory, removed with the stand-in
# when the script exits) and `start_standin`.

build="${VORLIX_BUILD_DIR:-build}"
[ -x "$build/vorlix" ] && [ -x "$build/devserver/vorlix-devserver" ] || scripts/build >/dev/null
after=$(cd "$build" && pwd)/vorlix
standin=$(cd "$build" && pwd)/devserver/vorlix-devserver

work=$(mktemp -d)
standin_pid=""
standin_cleanup() {
  [ -n "$standin_pid" ] && kill "$standin_pid" 2>/dev/null && wait "$standin_pid" 2>/dev/null
  rm -rf "$work"
}
trap standin_cleanup EXIT

# start_standin [OPTION...]: the stand-in on a free port, without pauses between events and with
# these options besides; its log goes to $work/standin.log. Sets `standin_url`.
start_standin() {
  "$standin" --port 0 --port-file "$work/port" --pace-ms 0 --quiet "$@" >"$work/standin.log" 2>&1 &
  standin_pid=$!
  for _ in $(seq 200); do
    [ -s "$work/port" ] && break
    kill -0 "$standin_pid" 2>/dev/null || break  # it ended: no port will come
    sleep 0.05
  done
  [ -s "$work/port" ] || { echo "the stand-in did not start:" >&2; cat "$work/standin.log" >&2; return 1; }
  standin_url="http://127.0.0.1:$(cat "$work/port")"
}
