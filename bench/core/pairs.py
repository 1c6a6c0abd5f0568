"""What the paired-round stream benchmarks share (stream_pairs.py, iperf_pairs.py): their common options, the
contenders (cores named on the command line, else the build's own, beside the 1- and 2-thread splice relays) started
pinned, the two network namespaces of --veth, the CPU time of a contender, and the ratio lines: each ratio the median
of the rounds' own ratios of a core to the splice relays and to the other cores named (control_scale.py takes the
CPU time from here too)."""
import argparse
import os
import statistics
import subprocess

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TICKS = os.sysconf('SC_CLK_TCK')
VETH_NAMESPACES = os.path.join(ROOT, 'bench', 'veth_namespaces.sh')


def parser():
    """The options every paired benchmark takes; add its own, then call setup() with the parsed ones."""
    p = argparse.ArgumentParser()
    p.add_argument('--build', default=os.path.join(ROOT, 'build'))
    p.add_argument('--rounds', type=int, default=5)
    p.add_argument('--seconds', default='2')
    p.add_argument('--cpus', default='2-7')
    p.add_argument('--nice', default='')
    p.add_argument('--veth', action='store_true', help='the far end in a network namespace behind a veth pair (root)')
    p.add_argument('--cc', default='', help="with --veth, the namespaces' TCP congestion control (cubic, bbr, ...)")
    p.add_argument('cores', nargs='*', help='name=path of a tamsk_bench_proxy')
    return p


class Bench:
    def __init__(self, args):
        self.args = args
        self.client = os.path.join(args.build, 'bin', 'tamsk_bench_client')
        self.relay = os.path.join(args.build, 'bin', 'tamsk_bench_splice_relay')
        self.cores = ([c.split('=', 1) for c in args.cores] or
                      [['core', os.path.join(args.build, 'bin', 'tamsk_bench_proxy')]])
        self.pinned = (['nice', '-n', args.nice] if args.nice else []) + ['taskset', '-c', args.cpus]

    def start_contenders(self, processes, prefix=()):
        """Starts every core and both relays (in `prefix`, a namespace's `ip netns exec`), each on a free port:
        [(name, port, pid)]; each process is added to `processes`."""
        contenders = []
        for name, command in [(n, [p]) for n, p in self.cores] + [('splice1', [self.relay]),
                                                                   ('splice2', [self.relay])]:
            port = run(list(prefix) + [self.client, 'freeport']).strip()
            extra = [name[-1]] if name.startswith('splice') else []
            process = subprocess.Popen(list(prefix) + self.pinned + command + [port] + extra,
                                       stdout=subprocess.DEVNULL)
            processes.append(process)
            run(list(prefix) + [self.client, 'waitport', port])
            contenders.append((name, port, process.pid))
        return contenders

    def header(self, label, veth):
        """The first printed line: what ran (`label`), how many rounds of how long, where, the TCP congestion control
        and the machine's load."""
        a = self.args
        print(f"{label}: {a.rounds} rounds of {a.seconds} s, CPUs {a.cpus}, nice {a.nice or 0}, "
              f"TCP {veth.congestion_control()}, load average {load_average()}")

    def measure_rounds(self, counts, directions, contenders, measure):
        """Every contender measured at each count (streams) and direction, in --rounds rounds whose order of the
        contenders rotates: {(count, direction, name): [measure(count, direction, contender), ...]}, each measure a
        (MB/s, s/GB, ...) tuple."""
        results = {}
        for count in counts:
            for round_ in range(self.args.rounds):
                for direction in directions:
                    for contender in rotated(contenders, round_):
                        results.setdefault((count, direction, contender[0]), []).append(
                            measure(count, direction, contender))
        return results

    def lines(self, counts, directions, contenders, results, label):
        """The lines of measure_rounds' results, one per count and direction, labelled label(count, direction)."""
        for count in counts:
            for direction in directions:
                self.line(label(count, direction),
                          {contender[0]: results[(count, direction, contender[0])] for contender in contenders})

    def line(self, label, results):
        """One printed line: each contender's median rate and CPU seconds per GB, then the ratios. `results` maps a
        contender's name to its rounds' (MB/s, s/GB, ...) tuples."""
        line = label
        for name, figures in results.items():
            cpu = '/'.join(f"{statistics.median(f[i] for f in figures):.2f}" for i in range(1, len(figures[0])))
            line += f"  {name} {statistics.median(f[0] for f in figures):.0f} MB/s ({cpu} s/GB)"
        print(line + self.ratios({name: [f[0] for f in figures] for name, figures in results.items()}), flush=True)

    def ratios(self, rates):
        """The ratio columns of one line: `rates` maps a contender's name to its rate in each round."""
        line = ''
        for index, (name, _) in enumerate(self.cores):
            others = ['splice1', 'splice2'] + ([c for c, _ in self.cores[1:]] if index == 0 else [])
            for other in others:
                pairs = zip(rates[name], rates[other])
                line += f"  | {name}/{other} {statistics.median(a / b for a, b in pairs):.2f}"
        return line


class Veth:
    """With --veth, two network namespaces joined by a veth pair: `machine` (10.234.0.1) for the contenders and the
    clients, `origin` (10.234.0.2) for the far end, both with the TCP congestion control --cc names (else the
    machine's). Without it both prefixes are empty and the far end is on 127.0.0.1. Use it in a `with` block: the
    namespaces go with it."""

    def __init__(self, args):
        self.namespaces = []
        self.in_machine, self.in_origin, self.far_address = [], [], '127.0.0.1'
        if not args.veth:
            if args.cc:
                raise SystemExit('--cc needs --veth: the machine\'s own TCP settings are left as they are')
            return
        tag = str(os.getpid())
        machine, origin = 'tsp-m' + tag, 'tsp-o' + tag
        self.namespaces = [machine, origin]
        try:
            subprocess.run(['bash', '-ec', 'source "$1"; veth_namespaces "$2" "$3" 10.234.0 "$4" "$5"', 'veth',
                            VETH_NAMESPACES, machine, origin, 'spm' + tag, 'spo' + tag],
                           check=True, capture_output=True, text=True, env={**os.environ, 'TCP_CC': args.cc})
        except subprocess.CalledProcessError as failed:
            self.__exit__()
            available = open('/proc/sys/net/ipv4/tcp_available_congestion_control').read().split()
            if args.cc and args.cc not in available:
                raise SystemExit(f'--cc {args.cc}: not available here (available: {" ".join(available)})')
            raise SystemExit(f'veth namespaces: {failed.stderr.strip()}')
        self.in_machine, self.in_origin = ['ip', 'netns', 'exec', machine], ['ip', 'netns', 'exec', origin]
        self.far_address = '10.234.0.2'

    def congestion_control(self):
        """The TCP congestion control the far end sends with."""
        return run(self.in_origin + ['cat', '/proc/sys/net/ipv4/tcp_congestion_control']).strip()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        for name in self.namespaces:
            subprocess.run(['ip', 'netns', 'del', name], stderr=subprocess.DEVNULL)


def stop(processes):
    for process in processes:
        process.terminate()
    for process in processes:
        process.wait()


def run(command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def cpu_seconds(pid):
    """User and system CPU seconds of a process, its threads that ended included, as getrusage counts them."""
    fields = open(f'/proc/{pid}/stat').read().rsplit(')', 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def rotated(contenders, round_):
    """Every contender once, starting one further on each round."""
    shift = round_ % len(contenders)
    return contenders[shift:] + contenders[:shift]


def load_average():
    return ' '.join(open('/proc/loadavg').read().split()[:3])
