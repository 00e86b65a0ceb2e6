#!/usr/bin/python3
"""The peer of QMBBench: python-can's BLF writer and reader on the same frames (system python3).

  QMBBench.py FRAMES BLF   loads the frames QMBBench dumped (per frame: 8-byte time in ns,
                           4-byte id, flags byte (1 extended, 2 CAN FD, 4 bit-rate switch),
                           length byte, data), writes them to BLF with BLFWriter, reads them
                           back with BLFReader; prints "<messages> <write seconds> <read seconds>"
"""
import struct
import sys
import time

import can


def load(path):
    messages = []
    with open(path, "rb") as f:
        data = f.read()
    at = 0
    while at < len(data):
        t, aid, flags, n = struct.unpack_from("<qIBB", data, at)
        at += 14
        messages.append(can.Message(timestamp=t / 1e9, arbitration_id=aid, is_extended_id=bool(flags & 1),
                                    is_fd=bool(flags & 2), bitrate_switch=bool(flags & 4),
                                    data=data[at:at + n], channel=0))
        at += n
    return messages


def main(frames, blf):
    messages = load(frames)
    start = time.perf_counter()
    writer = can.BLFWriter(blf)
    for m in messages:
        writer.on_message_received(m)
    writer.stop()
    written = time.perf_counter() - start
    start = time.perf_counter()
    count = sum(1 for _ in can.BLFReader(blf))
    read = time.perf_counter() - start
    if count != len(messages):
        sys.exit("BLF read back %d of %d messages" % (count, len(messages)))
    print(len(messages), written, read)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
