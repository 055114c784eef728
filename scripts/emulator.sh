# Sourced by the scripts that start the register emulator.

# wait_for_emulator LOG PID: prints the pty path the emulator writes on its first line once it is
# ready; fails, showing its log, when it ends first (its complaint may stand on that line) or has
# not started within 5 s.
wait_for_emulator() {
  local log=$1 pid=$2 port
  for _ in $(seq 1 100); do
    port=$(head -n 1 "$log" 2>/dev/null || true)
    if [[ $port == /* ]]; then
      echo "$port"
      return
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "The emulator did not start:" >&2
  cat "$log" >&2
  return 1
}
