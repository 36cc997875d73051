#!/usr/bin/env python3
"""SSH callers on a real node: connect-to-menu time by telnet and by SSH side by side,
and what a flood of handshakes that never finish costs the node (resident memory, and
the time an SSH caller then takes to reach the menu).

  bench/ssh_bench.py [BINARY] [CALLS] [FLOOD]   (defaults: build-bench/bin/quorven, 5, 1000)

Each caller runs in a pseudo-terminal and answers the node's cursor query as a terminal
does; the time runs from the client's start to the menu's "Welcome, caller.". The node
runs headless on a copy of the demo with QUORVEN_TIME_SCALE=20, so the waits a call
mandates are shortened alike on both paths. Use a release build: the sanitizers of the
test build multiply both CPU and memory. Needs python3, telnet and openssh-client.
"""
import os, pty, select, shutil, signal, socket, statistics, subprocess, sys, tempfile, time

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BINARY = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build-bench/bin/quorven")
CALLS = int(sys.argv[2]) if len(sys.argv) > 2 else 5
FLOOD = int(sys.argv[3]) if len(sys.argv) > 3 else 1000


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def call(argv, timeout=60.0):
    """Seconds from the client's start to the menu, then hangs up with H."""
    start = time.monotonic()
    pid, fd = pty.fork()
    if pid == 0:
        os.execvp(argv[0], argv)
    seen = b""
    try:
        while time.monotonic() - start < timeout:
            ready, _, _ = select.select([fd], [], [], 0.5)
            if not ready:
                continue
            try:
                data = os.read(fd, 65536)
            except OSError:
                break
            if b"\x1b[6n" in seen[-8:] + data:
                os.write(fd, b"\x1b[1;1R")
            seen += data
            if b"Welcome, caller." in seen:
                elapsed = time.monotonic() - start
                os.write(fd, b"H")
                return elapsed
        raise RuntimeError("no menu: " + repr(seen[-300:]))
    finally:
        time.sleep(0.5)
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        os.close(fd)


def main():
    work = tempfile.mkdtemp(prefix="quorven-ssh-bench-")
    home = os.path.join(work, "bbs")
    shutil.copytree(os.path.join(SOURCE, "examples", "demo"), home)
    telnet_port, ssh_port = free_port(), free_port()
    env = dict(os.environ, XDG_RUNTIME_DIR=work, QUORVEN_SOUND="off", QUORVEN_CONSOLE="headless",
               QUORVEN_TIME_SCALE="20", ASAN_OPTIONS="detect_leaks=0",
               QUORVEN_COM1=f"modem:127.0.0.1:{telnet_port},ssh=127.0.0.1:{ssh_port}")
    node = subprocess.Popen([BINARY], cwd=home, env=env, stderr=subprocess.DEVNULL)
    telnet = ["telnet", "127.0.0.1", str(telnet_port)]
    ssh = ["ssh", "-tt", "-F", "/dev/null", "-p", str(ssh_port), "-o", "StrictHostKeyChecking=no",
           "-o", "UserKnownHostsFile=/dev/null", "-o", "LogLevel=ERROR", "caller@127.0.0.1"]
    try:
        time.sleep(1.0)
        results = {}
        for name, argv in (("telnet", telnet), ("ssh", ssh)):
            times = []
            for _ in range(CALLS):
                times.append(call(argv))
                time.sleep(1.0)  # the node back at its wait for calls
            results[name] = times
        print(f"{'path':<8}{'median ms':>12}{'min ms':>10}{'max ms':>10}   ({CALLS} calls each)")
        for name, times in results.items():
            print(f"{name:<8}{statistics.median(times)*1000:>12.0f}{min(times)*1000:>10.0f}"
                  f"{max(times)*1000:>10.0f}")
        before = rss_kib(node.pid)
        flood = []
        for i in range(FLOOD):
            s = socket.socket()
            s.bind((f"127.1.{i // 250}.{1 + i % 250}", 0))
            s.connect(("127.0.0.1", ssh_port))
            flood.append(s)
        time.sleep(1.0)
        during = rss_kib(node.pid)
        flooded = call(ssh)
        for s in flood:
            s.close()
        time.sleep(1.0)
        print(f"flood of {FLOOD} silent connections from {FLOOD} addresses: VmRSS {before} KiB "
              f"before, {during} KiB during, {rss_kib(node.pid)} KiB after; an SSH caller "
              f"reached the menu in {flooded*1000:.0f} ms during it")
    finally:
        node.send_signal(signal.SIGTERM)
        node.wait(timeout=10)
        shutil.rmtree(work, ignore_errors=True)


main()
