#!/usr/bin/env python3
"""Upload and download through one or more builds of the core beside the bare splice relays (1 and 2 threads per
direction), in paired rounds: each round runs every contender once per direction and stream count, in an order that
rotates from round to round, and each ratio printed is the median of the rounds' own ratios, so that the load of
other work on the machine shifts the figures but little the comparison. Beside each rate: the contender's CPU
seconds per GB, and the same with the clients' (bench client: writers, sink, origin, readers) added.

  python3 bench/core/stream_pairs.py [--build build] [--rounds 5] [--streams "1 8"] [--veth] [--cc cubic]
                                     [--nice -15] [--cpus 2-7] [name=<tamsk_bench_proxy> ...]

With no core named, the build's own tamsk_bench_proxy runs as "core". --veth (root) puts the origin and sink
(tamsk_bench_client serve) in a network namespace of their own behind a veth pair, everything else in a second
one; --cc gives both namespaces that TCP congestion control (the header names the one in use). --nice runs every
process of the benchmark at that niceness (root for a negative one), so that it takes the CPUs from other work the
way it would on an idle machine. Traffic stays on 127.0.0.1 and the namespaces it makes.
"""
import os
import resource
import subprocess
import time

from pairs import Bench, Veth, cpu_seconds, parser, run, stop

options = parser()
options.add_argument('--streams', default='1 8')
args = options.parse_args()
bench = Bench(args)
client, pinned = bench.client, bench.pinned

processes = []
with Veth(args) as veth:
    try:
        remote = []
        if args.veth:
            processes.append(subprocess.Popen(veth.in_origin + pinned + [client, 'serve', '9000'],
                                              stdout=subprocess.DEVNULL))
            remote = [veth.far_address + ':9000']
        contenders = bench.start_contenders(processes, veth.in_machine)
        if remote:
            time.sleep(0.3)  # the remote server's listener

        def measure(streams, direction, contender):
            _, port, pid = contender
            before, children = cpu_seconds(pid), resource.getrusage(resource.RUSAGE_CHILDREN)
            out = run(veth.in_machine + pinned + [client, direction, 'socks5', port, streams, args.seconds] + remote)
            after, children_after = cpu_seconds(pid), resource.getrusage(resource.RUSAGE_CHILDREN)
            rate = float(out.split()[1])
            gigabytes = rate * float(args.seconds) / 1000
            clients = children_after.ru_utime + children_after.ru_stime - children.ru_utime - children.ru_stime
            # MB/s, the contender's s/GB, and with the clients'
            return rate, (after - before) / gigabytes, (after - before + clients) / gigabytes

        counts, directions = args.streams.split(), ('throughput', 'download')
        results = bench.measure_rounds(counts, directions, contenders, measure)
        bench.header('veth' if args.veth else 'loopback', veth)
        bench.lines(counts, directions, contenders, results,
                    lambda streams, direction: f"{direction.replace('throughput', 'upload'):8} {streams:>2}:")
    finally:
        stop(processes)
