#!/usr/bin/env python3
"""The core's control plane at scale and its cost per connection, against a baseline core in the same run.

    bench/core/control_scale.py <TamskCore> <baseline TamskCore> <tamsk_bench_client>

Both cores are driven over their link, as the application does, with a generated profile of PROXIES proxies
(default 20,000) and RULES rules (default 100,000), all on 127.0.0.1; the DOMAIN-SUFFIX and IP-CIDR rules come
in two runs of one kind (RULE_ORDER=runs, the default, as profiles mostly have them) or alternate
(RULE_ORDER=alternating). Measured, each the median of ROUNDS
interleaved rounds (default 3):
  - loading: getConfig + validateConfig + setupConfig of the profile, and the resident memory 10 s later
    against what the loaded configuration needs (a fresh core after setupConfig alone and forceGc);
  - getProxies: the time from request to the last byte of its reply, and the core's CPU time per call (40 in
    a row);
  - connection set-up through a select group (SOCKS5, 4 workers), unpolled and with getProxies polled every
    100 ms: the rate, the set-up times (median, p99, p99.9, slowest), and the core's CPU time per connection;
    beside them the same set-ups through tamsk_bench_splice_relay (a SOCKS5 relay with no event loop, found
    beside the client), the machine's own noise, which no core goes below, with the relay's CPU time per
    connection: what a thread per connection that only accepts, connects and copies costs on this machine.
PARTS=connections measures getProxies and the set-ups alone (no loading rounds). CORE_CPUS and CLIENT_CPUS
(taskset lists, e.g. 2-4 and 5-7) pin the cores and the relay to the one set, the client and this script to
the other, so that the two sides do not wait for each other's CPUs. NICE (e.g. -10) runs the cores, the relay
and the client at that nice value, so that other programs on a shared machine preempt them less. VIA=url-test
routes the set-ups through the url-test group of every proxy (untested, it uses its first member, DIRECT) instead
of the select group's DIRECT.
"""

import json
import os
import re
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

from pairs import cpu_seconds

PROXIES = int(os.environ.get("PROXIES", "20000"))
RULES = int(os.environ.get("RULES", "100000"))
ROUNDS = int(os.environ.get("ROUNDS", "3"))
CPS_SECONDS = float(os.environ.get("CPS_SECONDS", "4"))
RULE_ORDER = os.environ.get("RULE_ORDER", "runs")
LOADING = os.environ.get("PARTS", "all") != "connections"
CORE_CPUS = os.environ.get("CORE_CPUS")
CLIENT_CPUS = os.environ.get("CLIENT_CPUS")
NICE = os.environ.get("NICE")
VIA_URL_TEST = os.environ.get("VIA") == "url-test"
GETPROXIES_CALLS = 40  # in a row, so that the CPU time (counted in clock ticks) adds up to a readable figure
SET_UP_QUANTILES = (("p50", "median"), ("p99", "p99"), ("p999", "p99.9"), ("slowest", "slowest"))


def pinned(command, cpus):
    command = ["nice", "-n", NICE] + command if NICE else command
    return ["taskset", "-c", cpus] + command if cpus else command


def parse_cpus(text):
    """The CPUs of a taskset list such as "2-4,6"."""
    cpus = set()
    for part in text.split(","):
        first, _, last = part.partition("-")
        cpus.update(range(int(first), int(last or first) + 1))
    return cpus


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def write_profile(path, mixed_port):
    lines = [f"mixed-port: {mixed_port}", "mode: rule", "log-level: warning", "proxies:"]
    for i in range(PROXIES):
        lines.append(f"  - {{name: node-{i}, type: ss, server: 127.0.0.1, port: {1024 + i % 60000}, "
                     f"cipher: aes-128-gcm, password: secret-{i}, udp: true}}")
    lines += ["proxy-groups:",
              "  - {name: Proxy, type: select, proxies: [DIRECT, Auto], include-all-proxies: true}",
              "  - {name: Auto, type: url-test, proxies: [DIRECT], url: 'http://127.0.0.1:9/', interval: 0, "
              "include-all-proxies: true}",
              "rules:"]
    domains = [f"  - DOMAIN-SUFFIX,site-{i}.example,Proxy" for i in range((RULES - 1) // 2)]
    cidrs = [f"  - IP-CIDR,10.{i // 65536 % 256}.{i // 256 % 256}.{i % 256}/32,Auto,no-resolve"
             for i in range(RULES - 1 - len(domains))]
    if RULE_ORDER == "alternating":
        lines += [rule for pair in zip(domains, cidrs) for rule in pair] + cidrs[len(domains):]
    else:
        lines += domains + cidrs
    lines.append("  - MATCH,Proxy")
    with open(path, "w") as out:
        out.write("\n".join(lines) + "\n")


class Core:
    """A TamskCore process and its link; a reader thread answers waiters by request id."""

    def __init__(self, binary, home):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        env = dict(os.environ)
        env.pop("TAMSK_LINK_SECRET", None)
        self.process = subprocess.Popen(pinned([binary, str(self.listener.getsockname()[1])], CORE_CPUS), env=env,
                                        stderr=subprocess.DEVNULL)
        self.link, _ = self.listener.accept()
        self.reader = self.link.makefile("rb", buffering=1 << 20)
        self.replies = {}
        self.arrived = threading.Condition()
        self.next_id = 0
        self.send_lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()
        self.request("initKelvo", json.dumps({"home-dir": home, "version": 1}))

    def _read(self):
        for line in self.reader:
            if line.startswith(b'{"method":"message"'):
                continue  # events: connection records, logs
            now = time.monotonic()
            if len(line) < 65536:
                reply = json.loads(line)
            else:  # a large reply (getProxies, getConfig): only its id and code, its data is not looked at
                tail = re.search(rb'"id":"([^"]*)","code":(-?[0-9]+)}\s*$', line[-512:])
                reply = {"id": tail[1].decode(), "code": int(tail[2]), "data": None}
            with self.arrived:
                self.replies[reply["id"]] = (now, reply)
                self.arrived.notify_all()

    def request(self, method, data=None):
        """The reply's data and the seconds from sending to its last byte."""
        with self.send_lock:
            self.next_id += 1
            request_id = f"{method}#{self.next_id}"
            began = time.monotonic()
            self.link.sendall(json.dumps({"method": method, "data": data, "id": request_id}).encode() + b"\n")
        with self.arrived:
            self.arrived.wait_for(lambda: request_id in self.replies, timeout=600)
            arrived, reply = self.replies.pop(request_id)
        if reply["code"] != 0:
            raise RuntimeError(f"{method}: {reply['data']}")
        return reply["data"], arrived - began

    def rss_mib(self):
        with open(f"/proc/{self.process.pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024
        return 0.0

    def cpu_seconds(self):
        return cpu_seconds(self.process.pid)

    def close(self):
        self.process.kill()
        self.process.wait()
        self.link.close()
        self.listener.close()


def load(binary, home, profile):
    core = Core(binary, home)
    began = time.monotonic()
    core.request("getConfig", profile)
    faults, _ = core.request("validateConfig", profile)
    setup, _ = core.request("setupConfig", json.dumps({"selected-map": {}}))
    took = time.monotonic() - began
    if faults or setup:
        raise RuntimeError(f"profile not loaded: {faults or setup}"[:300])
    return core, took


def loading_round(binary, home, profile):
    core, took = load(binary, home, profile)
    time.sleep(10)
    after = core.rss_mib()
    core.close()
    needs = Core(binary, home)
    needs.request("setupConfig", json.dumps({"selected-map": {}}))
    needs.request("forceGc")
    time.sleep(1)
    needed = needs.rss_mib()
    needs.close()
    return took, after, needed


def set_ups(client, port, cpu_seconds):
    """The client's set-up rate through the SOCKS5 port, the set-ups made, their times (ms) and the CPU time
    `cpu_seconds` grew by meanwhile."""
    cpu_before = cpu_seconds()
    out = subprocess.run(pinned([client, "cps", "socks5", str(port), "4", str(CPS_SECONDS)], CLIENT_CPUS),
                         check=True, capture_output=True, text=True).stdout.split()
    cpu = cpu_seconds() - cpu_before
    fields = dict(zip(out[0::2], out[1::2]))
    times = {key: float(fields[f"{key}_ms"]) for key, _ in SET_UP_QUANTILES}
    return float(fields["cps"]), int(fields["connections"]), times, cpu


def connection_round(core, client, mixed_port, polled):
    stop = threading.Event()

    def poll():
        while not stop.wait(0.1):
            core.request("getProxies")

    poller = threading.Thread(target=poll)
    if polled:
        poller.start()
    rate, count, times, cpu = set_ups(client, mixed_port, core.cpu_seconds)
    stop.set()
    if polled:
        poller.join()
    return rate, times, cpu / max(count, 1) * 1e6


def relay_round(relay, client):
    port = free_port()
    process = subprocess.Popen(pinned([relay, str(port), "1"], CORE_CPUS))
    try:
        subprocess.run([client, "waitport", str(port)], check=True)
        rate, count, times, cpu = set_ups(client, port, lambda: cpu_seconds(process.pid))
    finally:
        process.kill()
        process.wait()
    return rate, times, cpu / max(count, 1) * 1e6


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    cores = {"new": sys.argv[1], "base": sys.argv[2]}
    client = sys.argv[3]
    relay = os.path.join(os.path.dirname(client), "tamsk_bench_splice_relay")
    figures = {name: {} for name in list(cores) + ["relay"]}
    if CLIENT_CPUS:
        os.sched_setaffinity(0, parse_cpus(CLIENT_CPUS))

    def add(name, key, value):
        figures[name].setdefault(key, []).append(value)

    with tempfile.TemporaryDirectory() as home:
        profile = os.path.join(home, "config.yaml")
        write_profile(profile, free_port())
        print(f"Control plane at scale: {PROXIES} proxies, {RULES} rules ({RULE_ORDER}) "
              f"({os.path.getsize(profile) / 2**20:.1f} MiB profile), median of {ROUNDS} interleaved rounds")
        for _ in range(ROUNDS if LOADING else 0):
            for name, binary in cores.items():
                took, after, needed = loading_round(binary, home, profile)
                add(name, "load_s", took)
                add(name, "rss_after_mib", after)
                add(name, "rss_needed_mib", needed)
        for round_number in range(ROUNDS):
            # Each core goes first in every other round, so that a machine whose load rises or falls over the run
            # favours neither.
            order = list(cores.items())[::1 if round_number % 2 == 0 else -1]
            for name, binary in order:
                core, _ = load(binary, home, profile)
                # The core keeps the parsed profile for 5 s after a load and then trims its heap: that belongs to
                # the load, not to the set-ups measured here.
                time.sleep(6)
                mixed_port = free_port()  # a fresh port each time: the last one may still have connections closing
                core.request("updateConfig", json.dumps({"mixed-port": mixed_port}))
                core.request("startListener")
                if VIA_URL_TEST:
                    core.request("changeProxy", json.dumps({"group-name": "Proxy", "proxy-name": "Auto"}))
                cpu_before = core.cpu_seconds()
                for _ in range(GETPROXIES_CALLS):
                    add(name, "getproxies_ms", core.request("getProxies")[1] * 1000)
                add(name, "getproxies_cpu_ms", (core.cpu_seconds() - cpu_before) / GETPROXIES_CALLS * 1000)
                for polled in (False, True):
                    rate, times, cpu_us = connection_round(core, client, mixed_port, polled)
                    tag = "polled" if polled else "unpolled"
                    add(name, f"cps_{tag}", rate)
                    for key, value in times.items():
                        add(name, f"{key}_ms_{tag}", value)
                    add(name, f"cpu_us_{tag}", cpu_us)
                core.close()
            rate, times, cpu_us = relay_round(relay, client)
            add("relay", "cps", rate)
            add("relay", "cpu_us", cpu_us)
            for key, value in times.items():
                add("relay", f"{key}_ms", value)

    m = {name: {key: statistics.median(values) for key, values in keys.items()} for name, keys in figures.items()}
    new, base, relayed = m["new"], m["base"], m["relay"]
    print(f"load average {' '.join(f'{load:.1f}' for load in os.getloadavg())}"
          + (f"; cores on CPUs {CORE_CPUS}, client on {CLIENT_CPUS}" if CORE_CPUS or CLIENT_CPUS else "")
          + (f"; nice {NICE}" if NICE else ""))
    print()
    print(f"{'':44}{'this core':>12}{'baseline':>12}{'ratio':>9}")

    def row(label, key, fmt, better_when_lower=True):
        above, below = (base[key], new[key]) if better_when_lower else (new[key], base[key])
        # A small profile's figures can be below one clock tick of CPU time.
        ratio = f"{above / below:>8.2f}x" if below else f"{'n/a':>9}"
        print(f"  {label:42}{format(new[key], fmt):>12}{format(base[key], fmt):>12}{ratio}")

    if LOADING:
        row("load: getConfig+validateConfig+setupConfig s", "load_s", ".2f")
    row("getProxies ms", "getproxies_ms", ".1f")
    row("core CPU ms per getProxies", "getproxies_cpu_ms", ".1f")
    row("set-ups/s through a group, unpolled", "cps_unpolled", ".0f", False)
    row("set-ups/s, getProxies every 100 ms", "cps_polled", ".0f", False)
    for tag, condition in (("unpolled", "unpolled"), ("polled", "polled")):
        for key, label in SET_UP_QUANTILES:
            row(f"set-up ms {label}, {condition}", f"{key}_ms_{tag}", ".2f")
    row("core CPU us per connection, unpolled", "cpu_us_unpolled", ".0f")
    row("core CPU us per connection, polled", "cpu_us_polled", ".0f")
    print("  (ratio: baseline / this core for times, this core / baseline for rates)")
    print()
    print(f"  the same set-ups through the splice relay (the machine's noise): {relayed['cps']:.0f}/s, "
          + ", ".join(f"{label} {relayed[f'{key}_ms']:.2f} ms" for key, label in SET_UP_QUANTILES)
          + f"; CPU {relayed['cpu_us']:.0f} us per connection (this core unpolled / relay "
          + (f"{new['cpu_us_unpolled'] / relayed['cpu_us']:.2f})" if relayed['cpu_us'] else "n/a)"))
    print()
    for name, label in (("new", "this core"), ("base", "baseline")):
        f = m[name]
        memory = (f"; resident 10 s after the load {f['rss_after_mib']:.0f} MiB, the loaded configuration needs "
                  f"{f['rss_needed_mib']:.0f} MiB: {f['rss_after_mib'] / f['rss_needed_mib']:.2f}x" if LOADING else "")
        print(f"  {label:10} polled / unpolled set-up rate {f['cps_polled'] / f['cps_unpolled']:.2f}{memory}")
    print()
    print("Targets: getProxies < 50 ms; polled set-up rate >= 0.95 of unpolled, slowest <= 10 ms; load >= 2.5x "
          "faster; resident after the load <= 1.5x needed; CPU per connection <= 350 us.")


if __name__ == "__main__":
    main()
