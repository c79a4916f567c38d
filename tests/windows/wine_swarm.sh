# What the Windows engine tests share (sourced): a work folder removed with
# every process they started, Wine's view of a Linux path, and waits for a
# seeder's port and a mirror's socket. Each process is stopped by its id.
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Wine reaches the Linux file system as drive Z:.
win() { echo "Z:$1"; }

wait_for_port() {
  local file=$1 pid=$2
  for _ in $(seq 600); do
    if [ -s "$file" ]; then cat "$file"; return 0; fi
    kill -0 "$pid" 2>/dev/null || { echo "the seeder ended before it seeded" >&2; return 1; }
    sleep 0.2
  done
  echo "no port from the seeder" >&2
  return 1
}

# A mirror not yet listening would be retried only after the download.
wait_for_socket() {
  local port=$1
  for _ in $(seq 300); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && return 0
    sleep 0.1
  done
  echo "no mirror on port $port" >&2
  return 1
}

free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
