#!/usr/bin/env python3
"""iperf3 through one or more builds of the core's SOCKS5 port (proxychains4) beside the bare splice relays, in paired
rounds: each round runs every contender once, in an order that rotates from round to round, and each ratio printed is
the median of the rounds' own ratios to the 1-thread splice relay (and to the second core named). Beside each rate the
contender's CPU seconds per GB. iperf3 reads every stream of a run on one thread, unlike the bench client.

  python3 bench/core/iperf_pairs.py [--build build] [--rounds 5] [--seconds 2] [--parallel "1 4"]
                                    [--veth] [--cc cubic] [--nice -15] [--cpus 2-7] [name=<tamsk_bench_proxy> ...]

--veth (root) puts the iperf3 server in a network namespace of its own behind a veth pair, everything else in a
second one; --cc gives both namespaces that TCP congestion control (the header names the one in use). Needs Debian's
iperf3 and proxychains4. Traffic stays on 127.0.0.1 and the namespaces it makes.
"""
import json
import os
import subprocess
import time

from pairs import Bench, Veth, cpu_seconds, parser, run, stop

options = parser()
options.add_argument('--parallel', default='1 4')
args = options.parse_args()
bench = Bench(args)
pinned = bench.pinned

processes, configurations = [], []
with Veth(args) as veth:
    try:
        server_port = run(veth.in_origin + [bench.client, 'freeport']).strip()
        # Quiet: it says "interrupt - the server has terminated" when stopped; a failed server shows in its clients.
        processes.append(subprocess.Popen(veth.in_origin + pinned + ['iperf3', '-s', '-p', server_port],
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        contenders = []  # name, proxychains4 configuration, pid
        for name, port, pid in bench.start_contenders(processes, veth.in_machine):
            configuration = f'/tmp/iperf_pairs-{os.getpid()}-{name}.conf'
            with open(configuration, 'w') as f:
                f.write(f'strict_chain\nquiet_mode\n[ProxyList]\nsocks5 127.0.0.1 {port}\n')
            configurations.append(configuration)
            contenders.append((name, configuration, pid))
        time.sleep(0.3)  # the iperf3 server's listener

        def measure(parallel, direction, contender):
            _, configuration, pid = contender
            before = cpu_seconds(pid)
            out = run(veth.in_machine + pinned +
                      ['proxychains4', '-q', '-f', configuration, 'iperf3', '-c', veth.far_address, '-p', server_port,
                       '-t', args.seconds, '-P', parallel, '-J'] + (['-R'] if direction == 'down' else []))
            after = cpu_seconds(pid)
            rate = json.loads(out)['end']['sum_received']['bits_per_second'] / 8e6
            return rate, (after - before) / (rate * float(args.seconds) / 1000)

        parallels, directions = args.parallel.split(), ('up', 'down')
        results = bench.measure_rounds(parallels, directions, contenders, measure)
        bench.header(f"iperf3 ({'veth' if args.veth else 'loopback'})", veth)
        bench.lines(parallels, directions, contenders, results,
                    lambda parallel, direction: f"{direction:4} -P {parallel:>2}:")
    finally:
        stop(processes)
        for configuration in configurations:
            os.remove(configuration)
