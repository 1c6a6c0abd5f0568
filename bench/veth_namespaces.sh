# Sourced by the benchmark scripts that run as root: two network namespaces joined by a veth pair, so that a far end
# is reached the way a real remote peer is, through a network device, and the machine's own interfaces stay as
# they are.
#   veth_namespaces <machine> <origin> <subnet> <machine-link> <origin-link>
# makes the namespaces <machine> (address <subnet>.1/24 on <machine-link>) and <origin> (<subnet>.2/24 on
# <origin-link>), loopback up in both. remove_veth_namespaces <machine> <origin> deletes them again.
# TCP_CC (say cubic or bbr) sets the TCP congestion control of both namespaces; by default they take the machine's.
# It decides how the far end paces what it sends, and with it the figures behind the veth pair (bench/README.md).
veth_namespaces() {
  local machine="$1" origin="$2" subnet="$3" machine_link="$4" origin_link="$5"
  ip netns add "$machine"
  ip netns add "$origin"
  ip -n "$machine" link set lo up
  ip -n "$origin" link set lo up
  ip link add "$machine_link" netns "$machine" type veth peer name "$origin_link" netns "$origin"
  ip -n "$machine" addr add "$subnet.1/24" dev "$machine_link"
  ip -n "$origin" addr add "$subnet.2/24" dev "$origin_link"
  ip -n "$machine" link set "$machine_link" up
  ip -n "$origin" link set "$origin_link" up
  if [ -n "${TCP_CC:-}" ]; then
    ip netns exec "$machine" sysctl -qw net.ipv4.tcp_congestion_control="$TCP_CC"
    ip netns exec "$origin" sysctl -qw net.ipv4.tcp_congestion_control="$TCP_CC"
  fi
}
# The TCP congestion control in use in namespace $1.
tcp_congestion_control() {
  ip netns exec "$1" cat /proc/sys/net/ipv4/tcp_congestion_control
}
remove_veth_namespaces() {
  ip netns del "$1" 2>/dev/null || true
  ip netns del "$2" 2>/dev/null || true
}
