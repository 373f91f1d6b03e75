#!/bin/bash
# Records the traceroute outputs of this folder that routers in network namespaces can make, as
# the program runs the tool: "traceroute -q 2 -n -- DESTINATION" on a pseudo-terminal. Run it as
# root; it rewrites those files and prints each one's exit status for the table in
# tests/core/trace/tst_recordedtraces.cpp. Every probe stays inside the namespaces it makes.
set -euo pipefail
cd "$(dirname "$0")"

PREFIX="hsrec-$$-"
NODES=()

clean() {
    for node in "${NODES[@]}"; do
        ip netns del "$PREFIX$node" 2>/dev/null || true
    done
    NODES=()
}
trap clean EXIT

inside() {
    local node=$1
    shift
    ip netns exec "$PREFIX$node" "$@"
}

# node NAME...: namespaces that answer every probe; ICMP errors are not rate-limited.
node() {
    for name in "$@"; do
        ip netns add "$PREFIX$name"
        NODES+=("$name")
        ip -n "$PREFIX$name" link set dev lo up
        inside "$name" sysctl -qw net.ipv4.icmp_ratelimit=0 net.ipv6.icmp.ratelimit=0
    done
}

router() {
    node "$@"
    for name in "$@"; do
        inside "$name" sysctl -qw net.ipv4.ip_forward=1 net.ipv6.conf.all.forwarding=1
    done
}

# link A ADDRESS B ADDRESS: a veth pair, each end named after the node at its other end.
link() {
    ip link add name "$3" netns "$PREFIX$1" type veth peer name "$1" netns "$PREFIX$3"
    ip -n "$PREFIX$1" addr add "$2" dev "$3" nodad 2>/dev/null || ip -n "$PREFIX$1" addr add "$2" dev "$3"
    ip -n "$PREFIX$3" addr add "$4" dev "$1" nodad 2>/dev/null || ip -n "$PREFIX$3" addr add "$4" dev "$1"
    ip -n "$PREFIX$1" link set dev "$3" up
    ip -n "$PREFIX$3" link set dev "$1" up
}

route() {
    local name=$1
    shift
    ip -n "$PREFIX$name" route add "$@"
}

# line CLIENT-NETWORK NODE ADDRESS ADDRESS NODE ... NODE: the nodes one after the other, each
# link given by the addresses of its near and far end. Every node routes toward the last through
# the next one, and every router back to the client's network through the one before it.
line() {
    local network=$1
    shift
    local nodes=() near=() far=()
    while [ $# -gt 1 ]; do
        nodes+=("$1") near+=("$2") far+=("$3")
        shift 3
    done
    nodes+=("$1")
    local last=$((${#nodes[@]} - 1)) default=default
    [[ $network == *:* ]] && default=::/0
    for ((i = 0; i < last; i++)); do
        link "${nodes[i]}" "${near[i]}" "${nodes[i + 1]}" "${far[i]}"
    done
    for ((i = 0; i < last; i++)); do
        route "${nodes[i]}" "$default" via "${far[i]%/*}"
    done
    for ((i = 2; i < last; i++)); do
        route "${nodes[i]}" "$network" via "${near[i - 1]%/*}"
    done
    route "${nodes[last]}" "$default" via "${near[last - 1]%/*}"
}

# nft NODE RULESET
nft_in() {
    inside "$1" nft -f - <<<"$2"
}

# record FILE DESTINATION [CHECK]: runs the tool from the client, c, and keeps what it printed
# with plain line feeds (the pseudo-terminal's carriage returns come back on replay). With a
# check, a command given the file, runs again, up to ten times, until the check passes.
record() {
    local file=$1 destination=$2 check=${3:-} status
    sleep 2 # until every veth has its carrier
    for attempt in $(seq 10); do
        status=0
        script -q -e -c "ip netns exec ${PREFIX}c traceroute -q 2 -n -- $destination" /dev/null \
            </dev/null | tr -d '\r' >"$file" || status=$?
        if [ -z "$check" ] || $check "$file"; then
            echo "$file: exit $status"
            clean
            return
        fi
    done
    echo "$file: $check never passed" >&2
    exit 1
}

# A home router, a provider's private router, a public one and the destination.
router r1 r2 r3
node c d
line 192.168.1.0/24 c 192.168.1.100/24 192.168.1.1/24 r1 10.0.1.1/30 10.0.1.2/30 \
    r2 203.0.113.5/30 203.0.113.6/30 r3 198.51.100.1/30 198.51.100.2/30 d
record reached.txt 198.51.100.2

# The same in IPv6.
router r1 r2 r3
node c d
line 2001:db8:1::/64 c 2001:db8:1::100/64 2001:db8:1::1/64 r1 2001:db8:10:1::1/64 \
    2001:db8:10:1::2/64 r2 2001:db8:113:4::1/64 2001:db8:113:4::2/64 \
    r3 2001:db8:100::1/64 2001:db8:100::2/64 d
record ipv6.txt 2001:db8:100::2

# r1 spreads probes over two routers by their ports, so that the two probes of hop 2 may come
# back from different addresses; the way back goes through r2a.
router r1 r2a r2b r3
node c d
link c 192.168.1.100/24 r1 192.168.1.1/24
link r1 203.0.113.1/30 r2a 203.0.113.2/30
link r1 203.0.113.5/30 r2b 203.0.113.6/30
link r2a 203.0.113.9/30 r3 203.0.113.10/30
link r2b 203.0.113.13/30 r3 203.0.113.14/30
link r3 198.51.100.1/30 d 198.51.100.2/30
inside r1 sysctl -qw net.ipv4.fib_multipath_hash_policy=3 net.ipv4.fib_multipath_hash_fields=0x0037
route c default via 192.168.1.1
route r1 default nexthop via 203.0.113.2 nexthop via 203.0.113.6
route r2a default via 203.0.113.10
route r2a 192.168.1.0/24 via 203.0.113.1
route r2b default via 203.0.113.14
route r2b 192.168.1.0/24 via 203.0.113.5
route r3 192.168.1.0/24 via 203.0.113.9
route d default via 198.51.100.1
two_addresses_on_hop_2() {
    grep -Eq '^ 2  203\.0\.113\.(2  [0-9.]+ ms 203\.0\.113\.6|6  [0-9.]+ ms 203\.0\.113\.2)  ' "$1"
}
record balanced.txt 198.51.100.2 two_addresses_on_hop_2

# r2 drops the first of the two time-exceeded messages it sends, r3 the second, r4 both.
router r1 r2 r3 r4
node c d
line 192.168.1.0/24 c 192.168.1.100/24 192.168.1.1/24 r1 203.0.113.1/30 203.0.113.2/30 \
    r2 203.0.113.5/30 203.0.113.6/30 r3 203.0.113.9/30 203.0.113.10/30 \
    r4 198.51.100.1/30 198.51.100.2/30 d
drop_time_exceeded() {
    nft_in "$1" "table ip lossy { chain output { type filter hook output priority 0; policy accept;
        icmp type time-exceeded $2 drop; }; }"
}
drop_time_exceeded r2 'numgen inc mod 2 == 0'
drop_time_exceeded r3 'numgen inc mod 2 == 1'
drop_time_exceeded r4 ''
first_lost_then_second() {
    grep -Eq '^ 2  \* 203' "$1" && grep -Eq '^ 3  203.* ms \*$' "$1"
}
record lost-probes.txt 198.51.100.2 first_lost_then_second

# r2 refuses every packet for the destination: with "host unreachable" ("!H"), "network
# unreachable" ("!N"), "administratively prohibited" ("!X") or, in IPv6, "no route" ("!N").
refusal() {
    local file=$1 reject=$2
    router r1 r2
    node c d
    line 192.168.1.0/24 c 192.168.1.100/24 192.168.1.1/24 r1 203.0.113.1/30 203.0.113.2/30 \
        r2 198.51.100.1/30 198.51.100.2/30 d
    nft_in r2 "table ip refuse { chain forward { type filter hook forward priority 0;
        policy accept; ip daddr 198.51.100.2 reject with icmp type $reject; }; }"
    record "$file" 198.51.100.2
}
refusal host-unreachable.txt host-unreachable
refusal network-unreachable.txt net-unreachable
refusal prohibited.txt admin-prohibited

router r1 r2
node c d
line 2001:db8:1::/64 c 2001:db8:1::100/64 2001:db8:1::1/64 r1 2001:db8:113::1/64 \
    2001:db8:113::2/64 r2 2001:db8:100::1/64 2001:db8:100::2/64 d
nft_in r2 "table ip6 refuse { chain forward { type filter hook forward priority 0;
    policy accept; ip6 daddr 2001:db8:100::2 reject with icmpv6 type no-route; }; }"
record ipv6-no-route.txt 2001:db8:100::2

# The first router drops everything it is sent, so the tool probes all 30 hops in vain.
router r1
node c
link c 192.168.1.100/24 r1 192.168.1.1/24
route c default via 192.168.1.1
route r1 blackhole default
record thirty-silent.txt 198.51.100.2

# No route to the destination: the tool cannot even send.
node c
record no-route.txt 198.51.100.2

# A name that does not resolve (the namespace has no network to ask a name server on).
node c
record unknown-host.txt nohost.invalid
