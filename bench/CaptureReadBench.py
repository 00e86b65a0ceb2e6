#!/usr/bin/python3
"""The peer of CaptureReadBench: python-can's ASC writer and reader (system python3).

  CaptureReadBench.py write N PATH   writes N random CAN and CAN FD messages with ASCWriter
  CaptureReadBench.py read PATH      reads PATH with ASCReader; prints "<messages> <seconds>"
"""
import random
import sys
import time

import can


def write(count, path):
    random.seed(2026)
    writer = can.ASCWriter(path)
    t = 1000.0
    for i in range(count):
        t += random.random() / 1000
        ext = random.random() < 0.5
        aid = random.getrandbits(29 if ext else 11)
        if i % 2:
            n = random.choice([8, 12, 16, 32, 64])
            m = can.Message(timestamp=t, arbitration_id=aid, is_extended_id=ext, is_fd=True,
                            bitrate_switch=True, data=random.randbytes(n), channel=i % 4)
        else:
            m = can.Message(timestamp=t, arbitration_id=aid, is_extended_id=ext,
                            data=random.randbytes(random.randint(0, 8)), channel=i % 4)
        writer.on_message_received(m)
    writer.stop()


def read(path):
    start = time.perf_counter()
    count = sum(1 for _ in can.ASCReader(path))
    print(count, time.perf_counter() - start)


if __name__ == "__main__":
    if sys.argv[1] == "write":
        write(int(sys.argv[2]), sys.argv[3])
    else:
        read(sys.argv[2])
