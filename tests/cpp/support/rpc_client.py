"""External gRPC client of the RPC tests, run by the system Python with its grpc package.

Prints one line per observation and flushes it, so that the test can react while it runs.
"""
import argparse
import os
import sys
import time

import grpc
from google.protobuf import empty_pb2
from morvadelle.tarqo.rpc.Core import Log_pb2_grpc, Resolver_pb2, Resolver_pb2_grpc
from morvadelle.tarqo.rpc.MonitorView import MonitorView_pb2, MonitorView_pb2_grpc


def out(*parts):
    print(*parts, flush=True)


def report(error):
    out("code=%s details=%s" % (error.code().name, error.details()))


def query(uri, uri_type=0):
    return Resolver_pb2.ObjectQuery(URI=uri, ResponseURIType=uri_type)


def resolve(channel, md, args):
    try:
        info = Resolver_pb2_grpc.ResolverStub(channel).Resolve(query(args.uri, args.uri_type), metadata=md)
    except grpc.RpcError as e:
        return report(e)
    out("code=OK")
    out("id=%s uri=%s" % (info.ID, info.URI))


def resolve_many(channel, md, args):
    request = Resolver_pb2.WatchRequest(Objects=[query(u) for u in args.uris])
    try:
        reply = Resolver_pb2_grpc.ResolverStub(channel).ResolveMany(request, metadata=md)
    except grpc.RpcError as e:
        return report(e)
    out("code=OK")
    for r in reply.Results:
        out("object=%s" % r.Object.ID if r.HasField("Object") else "exception=%s" % r.Exception)


def query_objects(channel, md, args):
    try:
        reply = Resolver_pb2_grpc.ResolverStub(channel).Query(query(args.uri), metadata=md)
    except grpc.RpcError as e:
        return report(e)
    out("code=OK count=%d" % len(reply.Objects))


def follow(call, count, show):
    """Shows the messages of a stream until show has counted count things, then cancels."""
    seen = 0
    try:
        for message in call:
            seen += show(message)
            if seen >= count:
                break
    except grpc.RpcError as e:
        return report(e)
    call.cancel()
    out("done")


def log(channel, md, args):
    def show(batch):
        out("batch %d" % len(batch.Entries))
        for e in batch.Entries:
            out("entry %d %s %s %s" % (e.Level, e.Tag, "timed" if e.TimeValid else "untimed", e.Message))
        return len(batch.Entries)

    follow(Log_pb2_grpc.LogStub(channel).GetLog(empty_pb2.Empty(), metadata=md), args.count, show)


def log_leave(channel, md, args):
    call = Log_pb2_grpc.LogStub(channel).GetLog(empty_pb2.Empty(), metadata=md)
    out("open")
    time.sleep(args.seconds)
    if args.vanish:
        os._exit(0)
    call.cancel()
    out("cancelled")


def watch_configuration(channel, md, args):
    request = Resolver_pb2.WatchRequest(Objects=[query(args.uri)])

    def show(message):
        for u in message.Updates:
            if u.HasField("Update"):
                value = Resolver_pb2.Opaque()
                u.Update.Unpack(value)
                out("value=%s hash=%s" % (value.Value, u.Hash))
            else:
                out("exception=%s" % u.Exception)
        return 1

    follow(Resolver_pb2_grpc.ResolverStub(channel).WatchObjectConfiguration(request, metadata=md), args.count, show)


def updates(channel, md, args):
    # One options message, then the sending side closes while the updates are still read.
    def requests():
        yield MonitorView_pb2.UpdateOptions(Instance=args.instance, FPS=50)

    def show(update):
        out("update %s" % update.Instance)
        return 1

    follow(MonitorView_pb2_grpc.MonitorViewStub(channel).GetUpdates(requests(), metadata=md), args.count, show)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("target")
    parser.add_argument("--cert")
    parser.add_argument("--token")
    commands = parser.add_subparsers(dest="command", required=True)
    p = commands.add_parser("resolve")
    p.add_argument("uri")
    p.add_argument("--uri-type", type=int, default=0)
    p.set_defaults(run=resolve)
    p = commands.add_parser("resolve-many")
    p.add_argument("uris", nargs="+")
    p.set_defaults(run=resolve_many)
    p = commands.add_parser("query")
    p.add_argument("uri")
    p.set_defaults(run=query_objects)
    p = commands.add_parser("log")
    p.add_argument("count", type=int)
    p.set_defaults(run=log)
    p = commands.add_parser("log-leave")
    p.add_argument("seconds", type=float)
    p.add_argument("--vanish", action="store_true")
    p.set_defaults(run=log_leave)
    p = commands.add_parser("watch-configuration")
    p.add_argument("uri")
    p.add_argument("count", type=int)
    p.set_defaults(run=watch_configuration)
    p = commands.add_parser("updates")
    p.add_argument("instance")
    p.add_argument("count", type=int)
    p.set_defaults(run=updates)
    args = parser.parse_args()

    if args.cert:
        with open(args.cert, "rb") as f:
            channel = grpc.secure_channel(args.target, grpc.ssl_channel_credentials(root_certificates=f.read()))
    else:
        channel = grpc.insecure_channel(args.target)
    md = [] if args.token is None else [("x-morvadelle-tarqo-token", args.token)]
    with channel:
        args.run(channel, md, args)


if __name__ == "__main__":
    sys.exit(main())
