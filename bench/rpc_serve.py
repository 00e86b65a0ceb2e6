"""Serves an application's Core services on 127.0.0.1 for bench/rpc-h2load: insecure, or with
TLS and a token. Prints "ready" once serving; stops when its standard input closes."""
import sys

import tarqo


def main():
    port = int(sys.argv[1])
    spec = "127.0.0.1:%d" % port
    app = tarqo.Core.Application.New()
    app.Initialize(False)
    if len(sys.argv) == 5:
        key, cert, token = sys.argv[2:5]
        app.RPC.StartSecure(spec, key, cert, token)
    else:
        app.RPC.Start(spec)
    print("ready", flush=True)
    sys.stdin.read()
    app.RPC.Stop()
    app.Free()
    return 0


if __name__ == "__main__":
    sys.exit(main())
