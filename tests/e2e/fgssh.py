"""An SSH client of the end-to-end tests that speaks the protocol itself
(curve25519-sha256, aes128-ctr, hmac-sha2-256, the "none" user
authentication, one session channel with a pty and a shell), so that a test
can send what a well-behaved client never sends: a stream of requests that
want a reply while it reads none."""
import hashlib
import hmac
import os
import socket
import struct
import sys
import time

# Debian's python3-cryptography, for a Python of its own that does not see it.
DEBIAN_PACKAGES = "/usr/lib/python3/dist-packages"
if os.path.isdir(DEBIAN_PACKAGES) and DEBIAN_PACKAGES not in sys.path:
    sys.path.append(DEBIAN_PACKAGES)

from cryptography.hazmat.primitives import serialization  # noqa: E402
from cryptography.hazmat.primitives.asymmetric.x25519 import (  # noqa: E402
    X25519PrivateKey, X25519PublicKey)
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes  # noqa: E402

from fgtest import Fail  # noqa: E402

MSG_SERVICE_REQUEST, MSG_SERVICE_ACCEPT = 5, 6
MSG_KEXINIT, MSG_NEWKEYS, MSG_KEX_ECDH_INIT, MSG_KEX_ECDH_REPLY = 20, 21, 30, 31
MSG_USERAUTH_REQUEST, MSG_USERAUTH_SUCCESS = 50, 52
MSG_GLOBAL_REQUEST = 80
MSG_CHANNEL_OPEN, MSG_CHANNEL_OPEN_CONFIRMATION = 90, 91
MSG_CHANNEL_DATA, MSG_CHANNEL_REQUEST, MSG_CHANNEL_SUCCESS = 94, 98, 99


def u32(n):
    return struct.pack(">I", n)


def string(b):
    if isinstance(b, str):
        b = b.encode()
    return u32(len(b)) + b


def mpint(b):
    b = b.lstrip(b"\0")
    if b and b[0] & 0x80:
        b = b"\0" + b
    return string(b)


class Reader:
    def __init__(self, data):
        self.data, self.at = data, 0

    def byte(self):
        self.at += 1
        return self.data[self.at - 1]

    def u32(self):
        self.at += 4
        return struct.unpack(">I", self.data[self.at - 4:self.at])[0]

    def string(self):
        n = self.u32()
        self.at += n
        return self.data[self.at - n:self.at]


class RawSsh:
    """One SSH connection to 127.0.0.1:port, up to an open shell channel."""

    def __init__(self, port, user="guest", timeout=15, rcvbuf=None):
        """rcvbuf: a receive buffer this small (bytes), set before the connection
        opens, so that the host's answers find little room in the kernel."""
        self.sock = socket.socket()
        if rcvbuf:
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
        self.sock.settimeout(timeout)
        try:
            self.sock.connect(("127.0.0.1", port))
        except OSError:
            self.sock.close()
            raise
        self.inbuf = b""
        self.seq_out = self.seq_in = 0
        self.enc = self.dec = None
        self.mac_out = self.mac_in = None
        self.data = b""  # the channel's bytes from the host
        self.v_c = b"SSH-2.0-fgtest"
        self.sock.sendall(self.v_c + b"\r\n")
        while True:
            line = self._line()
            if line.startswith(b"SSH-"):
                self.v_s = line
                break
        self._kex()
        self.send(bytes([MSG_SERVICE_REQUEST]) + string("ssh-userauth"))
        self._expect(MSG_SERVICE_ACCEPT)
        self.send(bytes([MSG_USERAUTH_REQUEST]) + string(user) + string("ssh-connection") +
                  string("none"))
        self._expect(MSG_USERAUTH_SUCCESS)
        self.send(bytes([MSG_CHANNEL_OPEN]) + string("session") + u32(0) + u32(1 << 24) +
                  u32(32768))
        r = Reader(self._expect(MSG_CHANNEL_OPEN_CONFIRMATION))
        r.byte()
        r.u32()
        self.channel = r.u32()
        self.send(bytes([MSG_CHANNEL_REQUEST]) + u32(self.channel) + string("pty-req") +
                  b"\1" + string("xterm") + u32(80) + u32(24) + u32(0) + u32(0) +
                  string(b"\0"))
        self._expect(MSG_CHANNEL_SUCCESS)
        self.send(bytes([MSG_CHANNEL_REQUEST]) + u32(self.channel) + string("shell") + b"\1")
        self._expect(MSG_CHANNEL_SUCCESS)

    # ---- the wire ----

    def _fill(self):
        data = self.sock.recv(65536)
        if not data:
            raise Fail("the SSH connection closed; channel bytes so far %r" % self.data[-500:])
        self.inbuf += data

    def _line(self):
        while b"\n" not in self.inbuf:
            self._fill()
        line, _, self.inbuf = self.inbuf.partition(b"\n")
        return line.rstrip(b"\r")

    def _take(self, n):
        while len(self.inbuf) < n:
            self._fill()
        got, self.inbuf = self.inbuf[:n], self.inbuf[n:]
        return got

    def packet(self, payload):
        """The bytes of one packet of payload, sealed as the keys stand."""
        block = 16 if self.enc else 8
        pad = block - (len(payload) + 5) % block
        if pad < 4:
            pad += block
        plain = u32(len(payload) + pad + 1) + bytes([pad]) + payload + bytes(pad)
        out = plain
        if self.enc:
            out = self.enc.update(plain) + hmac.new(self.mac_out, u32(self.seq_out) + plain,
                                                    hashlib.sha256).digest()
        self.seq_out = (self.seq_out + 1) & 0xFFFFFFFF
        return out

    def send(self, payload):
        self.sock.sendall(self.packet(payload))

    def recv(self):
        """The payload of the next packet."""
        if not self.dec:
            head = self._take(5)
            n, pad = struct.unpack(">IB", head)
            payload = self._take(n - 1)[:n - 1 - pad]
        else:
            first = self.dec.update(self._take(16))
            n, pad = struct.unpack(">IB", first[:5])
            rest = self.dec.update(self._take(n + 4 - 16))
            mac = self._take(32)
            plain = first + rest
            want = hmac.new(self.mac_in, u32(self.seq_in) + plain, hashlib.sha256).digest()
            if not hmac.compare_digest(mac, want):
                raise Fail("bad MAC from the host")
            payload = plain[5:5 + n - 1 - pad]
        self.seq_in = (self.seq_in + 1) & 0xFFFFFFFF
        return payload

    def _expect(self, kind):
        """The next packet of kind; channel data on the way is kept, other packets dropped."""
        while True:
            p = self.recv()
            if p[0] == kind and kind != MSG_CHANNEL_DATA:
                return p
            if p[0] == MSG_CHANNEL_DATA:
                r = Reader(p)
                r.byte()
                r.u32()
                self.data += r.string()
                if kind == MSG_CHANNEL_DATA:
                    return p
            elif p[0] in (1, 3):  # disconnect, unimplemented
                raise Fail("the host sent message %d where %d was due" % (p[0], kind))

    def _kex(self):
        names = ["curve25519-sha256,curve25519-sha256@libssh.org", "ssh-ed25519",
                 "aes128-ctr", "aes128-ctr", "hmac-sha2-256", "hmac-sha2-256",
                 "none", "none", "", ""]
        i_c = bytes([MSG_KEXINIT]) + os.urandom(16) + b"".join(string(n) for n in names) + \
            b"\0" + u32(0)
        self.send(i_c)
        i_s = self._expect(MSG_KEXINIT)
        key = X25519PrivateKey.generate()
        q_c = key.public_key().public_bytes(serialization.Encoding.Raw,
                                            serialization.PublicFormat.Raw)
        self.send(bytes([MSG_KEX_ECDH_INIT]) + string(q_c))
        r = Reader(self._expect(MSG_KEX_ECDH_REPLY))
        r.byte()
        k_s, q_s = r.string(), r.string()
        k = mpint(key.exchange(X25519PublicKey.from_public_bytes(q_s)))
        h = hashlib.sha256(string(self.v_c) + string(self.v_s) + string(i_c) + string(i_s) +
                           string(k_s) + string(q_c) + string(q_s) + k).digest()
        self.send(bytes([MSG_NEWKEYS]))
        self._expect(MSG_NEWKEYS)

        def derive(letter, n):
            return hashlib.sha256(k + h + letter + h).digest()[:n]

        def ctr(key_, iv):
            return Cipher(algorithms.AES(key_), modes.CTR(iv))

        self.enc = ctr(derive(b"C", 16), derive(b"A", 16)).encryptor()
        self.dec = ctr(derive(b"D", 16), derive(b"B", 16)).decryptor()
        self.mac_out, self.mac_in = derive(b"E", 32), derive(b"F", 32)

    # ---- the call ----

    def read_until(self, text, timeout=15):
        if isinstance(text, str):
            text = text.encode("utf-8")
        end = time.time() + timeout
        while text not in self.data:
            left = end - time.time()
            if left <= 0:
                raise Fail("SSH caller never saw %r; got %r" % (text, self.data[-1500:]))
            self.sock.settimeout(left)
            try:
                self._expect(MSG_CHANNEL_DATA)
            except socket.timeout:
                continue
        i = self.data.index(text) + len(text)
        got, self.data = self.data[:i], self.data[i:]
        return got.decode("utf-8", "replace")

    def type(self, text, delay=0.02):
        for ch in text.encode("utf-8"):
            self.send(bytes([MSG_CHANNEL_DATA]) + u32(self.channel) + string(bytes([ch])))
            time.sleep(delay)

    def packets(self, payloads):
        """The bytes of one packet for each payload, sealed in one pass of the
        cipher (the keys are set)."""
        plains = []
        for payload in payloads:
            pad = 16 - (len(payload) + 5) % 16
            if pad < 4:
                pad += 16
            plains.append(u32(len(payload) + pad + 1) + bytes([pad]) + payload + bytes(pad))
        sealed = self.enc.update(b"".join(plains))
        out, at = [], 0
        for plain in plains:
            out.append(sealed[at:at + len(plain)])
            out.append(hmac.digest(self.mac_out, u32(self.seq_out) + plain, "sha256"))
            at += len(plain)
            self.seq_out = (self.seq_out + 1) & 0xFFFFFFFF
        return b"".join(out)

    def requests(self, count):
        """count global requests and count requests on the session channel, of
        a name no host knows, each wanting a reply."""
        glob = bytes([MSG_GLOBAL_REQUEST]) + string("x") + b"\1"
        chan = bytes([MSG_CHANNEL_REQUEST]) + u32(self.channel) + string("x") + b"\1"
        return self.packets([glob, chan] * count)

    def close(self):
        self.sock.close()
