#!/usr/bin/env python3
"""iperf3 through one or more builds of the core's SOCKS5 port (proxychains4) beside the bare splice relays, in paired
rounds: each round runs every contender once, in an order that rotates from round to round, and each ratio printed is
the median of the rounds' own ratios to the 1-thread splice relay (and to the second core named). Beside each rate the
contender's CPU seconds per GB. iperf3 reads every stream of a run on one thread, unlike the bench client.

  python3 bench/core/iperf_pairs.py [--build build] [--rounds 5] [--seconds 2] [--parallel "1 4"]
                                    [--nice -15] [--cpus 2-7] [name=<tamsk_bench_proxy> ...]

Needs Debian's iperf3 and proxychains4. Traffic stays on 127.0.0.1.
"""
import argparse
import json
import os
import statistics
import subprocess
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

parser = argparse.ArgumentParser()
parser.add_argument('--build', default=os.path.join(ROOT, 'build'))
parser.add_argument('--rounds', type=int, default=5)
parser.add_argument('--seconds', default='2')
parser.add_argument('--parallel', default='1 4')
parser.add_argument('--cpus', default='2-7')
parser.add_argument('--nice', default='')
parser.add_argument('cores', nargs='*', help='name=path of a tamsk_bench_proxy')
args = parser.parse_args()

client = os.path.join(args.build, 'bin', 'tamsk_bench_client')
relay = os.path.join(args.build, 'bin', 'tamsk_bench_splice_relay')
cores = [c.split('=', 1) for c in args.cores] or [['core', os.path.join(args.build, 'bin', 'tamsk_bench_proxy')]]
ticks = os.sysconf('SC_CLK_TCK')
pinned = (['nice', '-n', args.nice] if args.nice else []) + ['taskset', '-c', args.cpus]


def run(command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def cpu_seconds(pid):
    fields = open(f'/proc/{pid}/stat').read().rsplit(')', 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / ticks


processes, contenders, configurations = [], [], []
try:
    server_port = run([client, 'freeport']).strip()
    processes.append(subprocess.Popen(pinned + ['iperf3', '-s', '-p', server_port], stdout=subprocess.DEVNULL))
    for name, command in [(n, [p]) for n, p in cores] + [('splice1', [relay]), ('splice2', [relay])]:
        port = run([client, 'freeport']).strip()
        extra = [name[-1]] if name.startswith('splice') else []
        process = subprocess.Popen(pinned + command + [port] + extra, stdout=subprocess.DEVNULL)
        processes.append(process)
        run([client, 'waitport', port])
        configuration = f'/tmp/iperf_pairs-{os.getpid()}-{name}.conf'
        with open(configuration, 'w') as f:
            f.write(f'strict_chain\nquiet_mode\n[ProxyList]\nsocks5 127.0.0.1 {port}\n')
        configurations.append(configuration)
        contenders.append((name, configuration, process.pid))
    time.sleep(0.3)  # the iperf3 server's listener

    results = {}  # (parallel, direction, name) -> [(MB/s, contender s/GB)]
    for parallel in args.parallel.split():
        for round_ in range(args.rounds):
            for direction in ('up', 'down'):
                shift = round_ % len(contenders)
                for name, configuration, pid in contenders[shift:] + contenders[:shift]:
                    before = cpu_seconds(pid)
                    out = run(pinned + ['proxychains4', '-q', '-f', configuration, 'iperf3', '-c', '127.0.0.1', '-p',
                                        server_port, '-t', args.seconds, '-P', parallel, '-J'] +
                              (['-R'] if direction == 'down' else []))
                    after = cpu_seconds(pid)
                    rate = json.loads(out)['end']['sum_received']['bits_per_second'] / 8e6
                    results.setdefault((parallel, direction, name), []).append(
                        (rate, (after - before) / (rate * float(args.seconds) / 1000)))

    load = ' '.join(open('/proc/loadavg').read().split()[:3])
    print(f"iperf3: {args.rounds} rounds of {args.seconds} s, CPUs {args.cpus}, nice {args.nice or 0}, "
          f"load average {load}")
    for parallel in args.parallel.split():
        for direction in ('up', 'down'):
            line = f"{direction:4} -P {parallel:>2}:"
            for name, _, _ in contenders:
                figures = results[(parallel, direction, name)]
                line += (f"  {name} {statistics.median(f[0] for f in figures):.0f} MB/s "
                         f"({statistics.median(f[1] for f in figures):.2f} s/GB)")
            for index, (name, _) in enumerate(cores):
                others = ['splice1', 'splice2'] + ([c for c, _ in cores[1:]] if index == 0 else [])
                for other in others:
                    pairs = zip(results[(parallel, direction, name)], results[(parallel, direction, other)])
                    line += f"  | {name}/{other} {statistics.median(a[0] / b[0] for a, b in pairs):.2f}"
            print(line, flush=True)
finally:
    for process in processes:
        process.terminate()
    for process in processes:
        process.wait()
    for configuration in configurations:
        os.remove(configuration)
