#!/usr/bin/env python3
"""A plain HTTP/1.1 origin on 127.0.0.1 for the absolute-form benchmark, fast enough not to be the limit:
bodies come from a sparse file through sendfile().

  http_origin.py <port> <body-file>
  GET /length -> the file with Content-Length;  GET /chunked -> the file in 1 MiB chunks;  GET /small -> "ok"
Keep-alive; one thread per connection."""
import os
import socket
import sys
import threading

CHUNK = 1 << 20


def serve(conn, path):
    size = os.path.getsize(path)
    with conn, open(path, "rb") as body:
        data = b""
        while True:
            while b"\r\n\r\n" not in data:
                more = conn.recv(65536)
                if not more:
                    return
                data += more
            head, data = data.split(b"\r\n\r\n", 1)
            target = head.split(b" ", 2)[1]
            if target.endswith(b"/length"):
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % size)
                conn.sendfile(body, 0, size)
            elif target.endswith(b"/chunked"):
                conn.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")
                for offset in range(0, size, CHUNK):
                    n = min(CHUNK, size - offset)
                    conn.sendall(b"%x\r\n" % n)
                    conn.sendfile(body, offset, n)
                    conn.sendall(b"\r\n")
                conn.sendall(b"0\r\n\r\n")
            else:
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")


def main():
    port, path = int(sys.argv[1]), sys.argv[2]
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(64)
    while True:
        conn, _ = listener.accept()
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        threading.Thread(target=serve, args=(conn, path), daemon=True).start()


main()
