#!/usr/bin/env python3
"""One stream through the core's ss outbound into an ss server, against a baseline core.

    bench/core/ss_stream.py <TamskCore> <baseline TamskCore> <tamsk_bench_client>

client -> core (SOCKS5, rule MATCH to an ss proxy) -> SERVER (default v2ray: Debian's v2ray with a
shadowsocks inbound and a freedom outbound; ss-server: shadowsocks-libev; tamsk: tamsk_bench_ss_server beside
the client, the core's own ss stream on the server side, opening on one thread and writing on another, so that
the server is not the slower end) with CIPHER (default aes-128-gcm) -> the client's sink, all on 127.0.0.1. Prints MB/s of
STREAMS streams (default 1), the median of ROUNDS interleaved rounds (default 7) of SECONDS each (default 3), the
CPU seconds each process used per run, and the core's CPU milliseconds per MB moved (the client's 0.3 s warm-up
counted at the measured rate): on a busy machine the throughput of one stream varies with the scheduling, the
CPU per MB much less.
"""

import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from control_scale import TICKS, Core, free_port  # noqa: E402

CIPHER = os.environ.get("CIPHER", "aes-128-gcm")
SERVER = os.environ.get("SERVER", "v2ray")
ROUNDS = int(os.environ.get("ROUNDS", "7"))
SECONDS = os.environ.get("SECONDS", "3")
STREAMS = os.environ.get("STREAMS", "1")
PASSWORD = "bench-only-password"
WARM_UP = 0.3  # seconds the client streams before it measures


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def wait_port(client, port):
    subprocess.run([client, "waitport", str(port)], check=True)


def main():
    if len(sys.argv) != 4 or SERVER not in ("v2ray", "ss-server", "tamsk"):
        sys.exit(__doc__)
    cores = {"this core": sys.argv[1], "baseline": sys.argv[2]}
    client = sys.argv[3]
    tamsk_server = os.path.join(os.path.dirname(os.path.abspath(client)), "tamsk_bench_ss_server")
    if not shutil.which(tamsk_server if SERVER == "tamsk" else SERVER):
        sys.exit(__doc__ + f"\n(needs {SERVER}: on PATH, or the target tamsk_bench_ss_server built)")
    with tempfile.TemporaryDirectory() as work:
        ss_port = free_port()
        with open(os.path.join(work, "v2ray.json"), "w") as out:
            json.dump({"log": {"loglevel": "none"},
                       "inbounds": [{"listen": "127.0.0.1", "port": ss_port, "protocol": "shadowsocks",
                                     "settings": {"method": CIPHER, "password": PASSWORD, "network": "tcp"}}],
                       "outbounds": [{"protocol": "freedom"}]}, out)
        command = ["v2ray", "-config", os.path.join(work, "v2ray.json")]
        if SERVER == "ss-server":
            command = ["ss-server", "-s", "127.0.0.1", "-p", str(ss_port), "-k", PASSWORD, "-m", CIPHER]
        elif SERVER == "tamsk":
            command = [tamsk_server, str(ss_port), CIPHER, PASSWORD]
        server = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_port(client, ss_port)
            running = {}
            for name, binary in cores.items():
                home = os.path.join(work, name.replace(" ", "-"))
                os.mkdir(home)
                port = free_port()
                with open(os.path.join(home, "config.yaml"), "w") as out:
                    out.write(f"mixed-port: {port}\nlog-level: warning\nproxies:\n"
                              f"  - {{name: ss, type: ss, server: 127.0.0.1, port: {ss_port}, cipher: {CIPHER}, "
                              f"password: {PASSWORD}}}\nrules:\n  - MATCH,ss\n")
                core = Core(binary, home)
                faults, _ = core.request("setupConfig", json.dumps({"selected-map": {}}))
                if faults:
                    raise RuntimeError(faults)
                core.request("startListener")
                wait_port(client, port)
                running[name] = (core, port)
            results = {name: [] for name in cores}
            cpu = {name: [] for name in cores}
            for _ in range(ROUNDS):
                for name, (core, port) in running.items():
                    before = (core.cpu_seconds(), cpu_seconds(server.pid))
                    out = subprocess.run([client, "throughput", "socks5", str(port), STREAMS, SECONDS], check=True,
                                         capture_output=True, text=True).stdout.split()
                    results[name].append(float(out[1]))
                    cpu[name].append((core.cpu_seconds() - before[0], cpu_seconds(server.pid) - before[1]))
            for core, _ in running.values():
                core.close()
        finally:
            server.kill()
            server.wait()
    new, base = (statistics.median(results[name]) for name in cores)
    print(f"ss {CIPHER}, {STREAMS} stream(s) through {SERVER}, median of {ROUNDS} interleaved rounds:")
    per_mb = {}
    for name in cores:
        core_cpu = statistics.median(c for c, _ in cpu[name])
        server_cpu = statistics.median(s for _, s in cpu[name])
        per_mb[name] = statistics.median(1000 * c / (mbps * (float(SECONDS) + WARM_UP))
                                         for (c, _), mbps in zip(cpu[name], results[name]))
        print(f"  {name:10}{statistics.median(results[name]):10.1f} MB/s (runs {min(results[name]):.0f}-"
              f"{max(results[name]):.0f})   CPU s per run: core {core_cpu:.2f}, {SERVER} {server_cpu:.2f}; "
              f"core {per_mb[name]:.3f} ms per MB")
    print(f"  ratio     {new / base:10.2f}x   (target >= 1.5x through v2ray); core CPU per MB "
          f"{per_mb['this core'] / per_mb['baseline']:.2f}x of the baseline's")


if __name__ == "__main__":
    main()
