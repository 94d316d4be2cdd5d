"""A small HTTP proxy that asks who you are with NTLM, for the end-to-end
tests: run as a process of its own (as the other proxies are), it listens on
127.0.0.1:PORT and passes requests on to the time server on
127.0.0.1:UPSTREAM once their connection is authenticated.

  ntlm_proxy.py PORT UPSTREAM USER DOMAIN PASSWORD

A request without NTLM gets 407 with "Proxy-Authenticate: NTLM"; the
NEGOTIATE message a CHALLENGE (ntlm.challenge_message); the AUTHENTICATE
message is checked against USER, DOMAIN and PASSWORD (NTLMv2). NTLM
authenticates the connection, not the request: an AUTHENTICATE on a
connection that got no CHALLENGE is refused, and once authenticated every
further request on it passes. Every step is one line on stdout, so that the
test reads what happened on which connection."""

import base64
import os
import socket
import sys
import threading

import ntlm

MAX_HEAD = 65536
IDLE_S = 30.0


def log(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def read_head(conn, buffered):
    """The next request's head (its body, if any, is not read: the program
    sends none) and what followed it; None at the connection's end."""
    data = buffered
    while b"\r\n\r\n" not in data:
        if len(data) > MAX_HEAD:
            return None, b""
        chunk = conn.recv(4096)
        if not chunk:
            return None, b""
        data += chunk
    head, rest = data.split(b"\r\n\r\n", 1)
    return head.decode("latin-1"), rest


def field(lines, name):
    for line in lines[1:]:
        key, _, value = line.partition(":")
        if key.strip().lower() == name:
            return value.strip()
    return None


def refuse(conn, challenge=None):
    value = "NTLM" if challenge is None else "NTLM " + base64.b64encode(challenge).decode()
    conn.sendall(("HTTP/1.1 407 Proxy Authentication Required\r\n"
                  "Proxy-Authenticate: %s\r\nContent-Length: 0\r\n"
                  "Proxy-Connection: keep-alive\r\n\r\n" % value).encode())


def relay(conn, lines, upstream):
    """The request to the time server on a connection of its own, and its
    reply back, framed so that the client's connection stays open."""
    method = lines[0].split(" ", 1)[0]
    kept = [line for line in lines[1:] if line.split(":", 1)[0].strip().lower() not in
            ("proxy-authorization", "proxy-connection", "connection")]
    request = "\r\n".join([lines[0]] + kept + ["Connection: close", "", ""]).encode()
    with socket.create_connection(("127.0.0.1", upstream), timeout=10) as up:
        up.sendall(request)
        reply = b""
        while True:
            chunk = up.recv(65536)
            if not chunk:
                break
            reply += chunk
    head, _, body = reply.partition(b"\r\n\r\n")
    head_lines = head.decode("latin-1").split("\r\n")
    out = [head_lines[0]] + [
        line for line in head_lines[1:]
        if line.split(":", 1)[0].strip().lower() not in ("connection", "content-length",
                                                          "transfer-encoding")]
    length = field(head_lines, "content-length")
    if method == "HEAD":
        body = b""
        if length is not None:
            out.append("Content-Length: " + length)
    else:
        out.append("Content-Length: %d" % len(body))
    conn.sendall("\r\n".join(out + ["", ""]).encode("latin-1") + body)


def serve(conn, number, upstream, user, domain, password):
    server_challenge = None
    authenticated = False
    buffered = b""
    log("connection %d open" % number)
    while True:
        head, buffered = read_head(conn, buffered)
        if head is None:
            break
        lines = head.split("\r\n")
        if authenticated:
            log("connection %d %s passed" % (number, lines[0].split(" ", 1)[0]))
            relay(conn, lines, upstream)
            continue
        value = field(lines, "proxy-authorization") or ""
        scheme, _, token = value.partition(" ")
        if scheme.lower() != "ntlm" or not token:
            log("connection %d no NTLM" % number)
            refuse(conn)
            continue
        try:
            message = base64.b64decode(token, validate=True)
        except ValueError:
            message = b""
        kind = ntlm.message_type(message)
        if kind == ntlm.NEGOTIATE:
            server_challenge = os.urandom(8)
            log("connection %d negotiate" % number)
            refuse(conn, ntlm.challenge_message(server_challenge, domain, "PROXY"))
            continue
        if kind != ntlm.AUTHENTICATE or server_challenge is None:
            log("connection %d refused: message %r without a challenge here" % (number, kind))
            refuse(conn)
            continue
        try:
            got_user, got_domain, response = ntlm.parse_authenticate(message)
        except ValueError as e:
            log("connection %d refused: %s" % (number, e))
            refuse(conn)
            continue
        server_challenge, challenge = None, server_challenge
        if (got_user.lower() == user.lower() and got_domain.upper() == domain.upper()
                and ntlm.check_ntlmv2(response, challenge, password, got_user, got_domain)):
            authenticated = True
            log("connection %d authenticated %s\\%s" % (number, got_domain, got_user))
            relay(conn, lines, upstream)
        else:
            log("connection %d refused %s\\%s" % (number, got_domain, got_user))
            refuse(conn)
    log("connection %d closed" % number)


def main():
    port, upstream = int(sys.argv[1]), int(sys.argv[2])
    user, domain, password = sys.argv[3:6]
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(8)
    number = 0
    while True:
        conn, _ = listener.accept()
        number += 1
        conn.settimeout(IDLE_S)

        def run(conn=conn, number=number):
            with conn:
                try:
                    serve(conn, number, upstream, user, domain, password)
                except OSError as e:
                    log("connection %d ended: %s" % (number, e))

        threading.Thread(target=run, daemon=True).start()


if __name__ == "__main__":
    main()
