# Sourced by the benchmark scripts: a free loopback port, and a wait until
# something listens on one (failing after 30 s with the tails of the
# script's server logs in $DIR).
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}
wait_port() {
  for _ in $(seq 600); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.05
  done
  echo "$(basename "$0" .sh): nothing listens on port $1" >&2
  tail -n 20 "$DIR"/*.log >&2
  exit 1
}
