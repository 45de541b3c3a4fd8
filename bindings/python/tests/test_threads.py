"""Threads: concurrent renders give the serial bytes, and a render lets other Python threads run
(the GIL is released while the library works)."""

import sys
import threading

import pytest
import quiltmark

VALUES = [f"user{i}@example.com" for i in range(200)] + ["日本語", b"\xff\x00raw"]


def serial(g):
    out = []
    for i, v in enumerate(VALUES):
        size = 16 + i % 50
        for call in (g.svg, g.png) if g else (quiltmark.svg, quiltmark.png):
            try:
                out.append(call(v, size))
            except quiltmark.ComplexityLimitExceededError as e:
                out.append(str(e))
    return out


def test_concurrent_renders_give_the_serial_bytes():
    shared = quiltmark.Generator(cache_size=64)  # small, so that threads also evict each other
    want = serial(quiltmark.Generator())
    assert want == serial(None)
    results, errors = {}, []

    def work(n):
        try:
            results[n] = serial(shared if n % 2 else None)
        except BaseException as e:  # noqa: BLE001 - reported below
            errors.append(e)

    threads = [threading.Thread(target=work, args=(n,)) for n in range(6)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors
    assert all(results[n] == want for n in range(6))


# Calls that keep the library busy for tens of milliseconds or more: hashing 64 MiB, and large
# images.
LONG_CALLS = {
    "svg": lambda: quiltmark.svg(b"a" * (64 << 20), 64, max_input_length=-1),
    "png": lambda: quiltmark.png("alice", 4096),
    "webp": lambda: quiltmark.webp("alice", 4096, 90),
    "Generator.icon": lambda: quiltmark.Generator(max_input_length=-1).icon(b"b" * (64 << 20)),
    "Generator.data_uri": lambda: quiltmark.Generator().data_uri("alice", 4096, "png"),
    "Icon.png": lambda: quiltmark.Generator().icon("alice", 4096).png(),
}


@pytest.mark.parametrize("name", list(LONG_CALLS))
def test_a_render_lets_other_threads_run(name):
    """Another thread gets to run while this one is in the call. With a switch interval longer
    than the test, Python never takes the GIL from a thread on its own, so the other thread can
    run only if the call gives the GIL up; and nothing here waits on time."""
    call = LONG_CALLS[name]
    started, ran = threading.Event(), threading.Event()

    def other():
        started.wait()
        ran.set()

    before = sys.getswitchinterval()
    sys.setswitchinterval(1000.0)
    try:
        t = threading.Thread(target=other)
        t.start()
        started.set()  # wakes the other thread, which then waits for the GIL
        call()
        ran_during_call = ran.is_set()
    finally:
        sys.setswitchinterval(before)
        started.set()
        t.join()
    assert ran_during_call
