#!/usr/bin/python3 -I
"""Test stand-in for the event server's DX-cluster spot scripts.

Installed as velmora2dxs, velmora2dxspass and velmora2ccc in the server
account's home. Instead of reaching a cluster it appends one JSON line per call
to spots.log beside itself, naming the script and every argument exactly as
received, so tests can check how the program quoted them.
"""
import json
import os
import sys


def main() -> int:
    here = os.path.dirname(os.path.abspath(sys.argv[0]))
    # Back to the bytes the shell passed, then UTF-8: the result must not
    # depend on the locale the SSH session happens to run with.
    args = [os.fsencode(a).decode("utf-8", "surrogateescape") for a in sys.argv[1:]]
    # "invoked": the path the command named, so tests see it was absolute.
    record = {"script": os.path.basename(sys.argv[0]), "invoked": sys.argv[0], "args": args}
    line = (json.dumps(record, ensure_ascii=False) + "\n").encode("utf-8", "surrogateescape")
    # One write on an O_APPEND descriptor keeps concurrent calls' lines whole.
    fd = os.open(os.path.join(here, "spots.log"), os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)
    try:
        os.write(fd, line)
    finally:
        os.close(fd)
    return 0


if __name__ == "__main__":
    sys.exit(main())
