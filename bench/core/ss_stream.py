#!/usr/bin/env python3
"""One stream through the core's ss outbound into an ss server, against a baseline core.

    bench/core/ss_stream.py <TamskCore> <baseline TamskCore> <tamsk_bench_client>

client -> core (SOCKS5, rule MATCH to an ss proxy) -> SERVER (default v2ray: Debian's v2ray with a
shadowsocks inbound and a freedom outbound; ss-server: shadowsocks-libev; tamsk: tamsk_bench_ss_server beside
the client, the core's own ss stream on the server side, opening on one thread and writing on another, so that
the server is not the slower end) with CIPHER (default aes-128-gcm) -> the client's sink, all on 127.0.0.1.
DIRECTION=up (default) has the client send, DIRECTION=down the sink's side. Prints MB/s of STREAMS streams
(default 1), the median of ROUNDS interleaved rounds (default 7) of SECONDS each (default 3), the CPU seconds
each process used per run, and each ss client's CPU milliseconds per MB moved (the client's 0.3 s warm-up
counted at the measured rate): on a busy machine the throughput of one stream varies with the scheduling, the
CPU per MB much less.

CLIENTS (default "core,base") picks the ss clients compared in the same rounds: core and base (the two cores),
v2ray (Debian's v2ray as the ss client: a SOCKS5 inbound and a shadowsocks outbound) and flood
(tamsk_bench_ss_flood, one stream only: its ciphertext is sealed before it connects, or not opened on the way
down, so that it costs the server's peer next to nothing; up, it times FLOOD_MB, default 1024, of payload): what
the server itself carries, the ceiling of any client.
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
DIRECTION = os.environ.get("DIRECTION", "up")
CLIENTS = os.environ.get("CLIENTS", "core,base").split(",")
ROUNDS = int(os.environ.get("ROUNDS", "7"))
SECONDS = os.environ.get("SECONDS", "3")
STREAMS = os.environ.get("STREAMS", "1")
FLOOD_MB = os.environ.get("FLOOD_MB", "1024")
PASSWORD = "bench-only-password"
WARM_UP = 0.3  # seconds the client streams before it measures
NAMES = {"core": "this core", "base": "baseline", "v2ray": "v2ray", "flood": "flood"}


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def wait_port(client, port):
    subprocess.run([client, "waitport", str(port)], check=True)


def write_json(path, value):
    with open(path, "w") as out:
        json.dump(value, out)


def start_core(binary, home, ss_port, client):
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
    return core.process, port, core.close


def start_v2ray_client(work, ss_port, client):
    port = free_port()
    path = os.path.join(work, "v2ray-client.json")
    write_json(path, {"log": {"loglevel": "none"},
                      "inbounds": [{"listen": "127.0.0.1", "port": port, "protocol": "socks",
                                    "settings": {"auth": "noauth", "udp": False}}],
                      "outbounds": [{"protocol": "shadowsocks", "settings": {"servers": [
                          {"address": "127.0.0.1", "port": ss_port, "method": CIPHER, "password": PASSWORD}]}}]})
    process = subprocess.Popen(["v2ray", "-config", path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_port(client, port)

    def close():
        process.kill()
        process.wait()
    return process, port, close


def server_command(work, ss_port, tamsk_server):
    if SERVER == "ss-server":
        return ["ss-server", "-s", "127.0.0.1", "-p", str(ss_port), "-k", PASSWORD, "-m", CIPHER]
    if SERVER == "tamsk":
        return [tamsk_server, str(ss_port), CIPHER, PASSWORD]
    path = os.path.join(work, "v2ray.json")
    write_json(path, {"log": {"loglevel": "none"},
                      "inbounds": [{"listen": "127.0.0.1", "port": ss_port, "protocol": "shadowsocks",
                                    "settings": {"method": CIPHER, "password": PASSWORD, "network": "tcp"}}],
                      "outbounds": [{"protocol": "freedom"}]})
    return ["v2ray", "-config", path]


def main():
    tools = os.path.dirname(os.path.abspath(sys.argv[-1]))
    tamsk_server = os.path.join(tools, "tamsk_bench_ss_server")
    flood = os.path.join(tools, "tamsk_bench_ss_flood")
    if (len(sys.argv) != 4 or SERVER not in ("v2ray", "ss-server", "tamsk") or DIRECTION not in ("up", "down")
            or not {"core", "base"} <= set(CLIENTS) <= set(NAMES) or ("flood" in CLIENTS and STREAMS != "1")):
        sys.exit(__doc__)
    needed = [tamsk_server if SERVER == "tamsk" else SERVER] + [flood] * ("flood" in CLIENTS) + ["v2ray"] * (
        "v2ray" in CLIENTS)
    if not all(shutil.which(tool) for tool in needed):
        sys.exit(__doc__ + f"\n(needs {', '.join(needed)}: on PATH, or the bench targets built)")
    client = sys.argv[3]
    with tempfile.TemporaryDirectory() as work:
        ss_port = free_port()
        server = subprocess.Popen(server_command(work, ss_port, tamsk_server), stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        running = {}
        try:
            wait_port(client, ss_port)
            for name in CLIENTS:
                if name in ("core", "base"):
                    running[name] = start_core(sys.argv[1 if name == "core" else 2], os.path.join(work, name),
                                               ss_port, client)
                elif name == "v2ray":
                    running[name] = start_v2ray_client(work, ss_port, client)
            results = {name: [] for name in CLIENTS}
            cpu = {name: [] for name in CLIENTS}
            for _ in range(ROUNDS):
                for name in CLIENTS:
                    if name == "flood":
                        command = [flood, DIRECTION, str(ss_port), CIPHER, PASSWORD,
                                   FLOOD_MB if DIRECTION == "up" else SECONDS]
                    else:
                        command = [client, "throughput" if DIRECTION == "up" else "download", "socks5",
                                   str(running[name][1]), STREAMS, SECONDS]
                    process = running[name][0] if name in running else None
                    before = (cpu_seconds(process.pid) if process else 0, cpu_seconds(server.pid))
                    out = subprocess.run(command, check=True, capture_output=True, text=True,
                                         timeout=180).stdout.split()
                    results[name].append(float(out[1]))
                    cpu[name].append((cpu_seconds(process.pid) - before[0] if process else None,
                                      cpu_seconds(server.pid) - before[1]))
        finally:
            for _, _, close in running.values():
                close()
            server.kill()
            server.wait()
    print(f"ss {CIPHER}, {STREAMS} stream(s) {DIRECTION} through {SERVER}, median of {ROUNDS} interleaved rounds:")
    per_mb = {}
    for name in CLIENTS:
        server_cpu = statistics.median(s for _, s in cpu[name])
        line = (f"  {NAMES[name]:10}{statistics.median(results[name]):10.1f} MB/s (runs {min(results[name]):.0f}-"
                f"{max(results[name]):.0f})   CPU s per run: {SERVER} {server_cpu:.2f}")
        if name != "flood":
            client_cpu = statistics.median(c for c, _ in cpu[name])
            per_mb[name] = statistics.median(1000 * c / (mbps * (float(SECONDS) + WARM_UP))
                                             for (c, _), mbps in zip(cpu[name], results[name]))
            line += f", client {client_cpu:.2f}; client {per_mb[name]:.3f} ms per MB"
        print(line)
    new, base = (statistics.median(results[name]) for name in ("core", "base"))
    print(f"  ratio     {new / base:10.2f}x   (target >= 1.5x through v2ray); core CPU per MB "
          f"{per_mb['core'] / per_mb['base']:.2f}x of the baseline's")
    if "flood" in CLIENTS:
        print(f"  the server's own ceiling (flood): this core reaches {new / statistics.median(results['flood']):.2f}"
              f" of it, the baseline {base / statistics.median(results['flood']):.2f}")


if __name__ == "__main__":
    main()
