"""The server's half of NTLM, for the test proxy that checks what Wine's own
SSPI (Samba's ntlm_auth behind it) answers: the CHALLENGE message, and the
check of an AUTHENTICATE message's NTLMv2 response against a known user,
domain and password.

MD4 is written out here: hashlib's comes from OpenSSL, whose version 3 keeps
it in the legacy provider, which Python does not load."""

import hmac
import struct

NEGOTIATE, CHALLENGE, AUTHENTICATE = 1, 2, 3
SIGNATURE = b"NTLMSSP\0"

# The flags of the CHALLENGE: Unicode, the target requested and given, NTLM
# with extended session security, a domain target with its target info, a
# version, 128-bit. No signing or sealing: the proxy only authenticates.
FLAGS = (0x00000001 | 0x00000004 | 0x00000200 | 0x00008000 | 0x00010000 | 0x00080000
         | 0x00800000 | 0x02000000 | 0x20000000 | 0x80000000)

# Target info (AV pair) ids.
AV_EOL, AV_NB_COMPUTER, AV_NB_DOMAIN, AV_DNS_COMPUTER, AV_DNS_DOMAIN = 0, 1, 2, 3, 4


def _rotl(x, n):
    x &= 0xFFFFFFFF
    return ((x << n) | (x >> (32 - n))) & 0xFFFFFFFF


def md4(data):
    """RFC 1320's MD4 of the bytes."""
    length = len(data)
    data = data + b"\x80" + b"\0" * ((55 - length) % 64) + struct.pack("<Q", length * 8)
    h = [0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476]
    for block in range(0, len(data), 64):
        x = struct.unpack("<16I", data[block:block + 64])
        a, b, c, d = h

        def f(x_, y, z):
            return (x_ & y) | (~x_ & z)

        def g(x_, y, z):
            return (x_ & y) | (x_ & z) | (y & z)

        for i in range(16):
            k = i
            s = (3, 7, 11, 19)[i % 4]
            a, b, c, d = d, _rotl(a + f(b, c, d) + x[k], s), b, c
        for i in range(16):
            k = (i % 4) * 4 + i // 4
            s = (3, 5, 9, 13)[i % 4]
            a, b, c, d = d, _rotl(a + g(b, c, d) + x[k] + 0x5A827999, s), b, c
        for i in range(16):
            k = (0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15)[i]
            s = (3, 9, 11, 15)[i % 4]
            a, b, c, d = d, _rotl(a + (b ^ c ^ d) + x[k] + 0x6ED9EBA1, s), b, c
        h = [(v + w) & 0xFFFFFFFF for v, w in zip(h, (a, b, c, d))]
    return struct.pack("<4I", *h)


def hmac_md5(key, message):
    return hmac.new(key, message, "md5").digest()


def nt_hash(password):
    """NTOWFv1: MD4 of the UTF-16LE password."""
    return md4(password.encode("utf-16-le"))


def ntowf_v2(password, user, domain):
    """NTOWFv2: HMAC-MD5 under the NT hash of the upper-cased user name and
    the domain as given, both UTF-16LE."""
    return hmac_md5(nt_hash(password), (user.upper() + domain).encode("utf-16-le"))


def message_type(message):
    """The type of an NTLM message, or None when it is none."""
    if len(message) < 12 or not message.startswith(SIGNATURE):
        return None
    return struct.unpack_from("<I", message, 8)[0]


def _av_pair(av_id, text):
    value = text.encode("utf-16-le")
    return struct.pack("<HH", av_id, len(value)) + value


def challenge_message(server_challenge, domain, computer):
    """A well-formed CHALLENGE: the domain as target name, and target info
    naming the domain and the computer, every offset within the message."""
    target_name = domain.encode("utf-16-le")
    target_info = (_av_pair(AV_NB_DOMAIN, domain) + _av_pair(AV_NB_COMPUTER, computer)
                   + _av_pair(AV_DNS_DOMAIN, domain.lower())
                   + _av_pair(AV_DNS_COMPUTER, computer.lower())
                   + struct.pack("<HH", AV_EOL, 0))
    header_size = 56  # with the 8-byte version
    name_offset = header_size
    info_offset = name_offset + len(target_name)
    version = struct.pack("<BBHxxxB", 6, 1, 7601, 15)  # 6.1.7601, NTLM revision 15
    return (SIGNATURE + struct.pack("<I", CHALLENGE)
            + struct.pack("<HHI", len(target_name), len(target_name), name_offset)
            + struct.pack("<I", FLAGS) + server_challenge + bytes(8)
            + struct.pack("<HHI", len(target_info), len(target_info), info_offset)
            + version + target_name + target_info)


def _field(message, at):
    length, _, offset = struct.unpack_from("<HHI", message, at)
    if offset + length > len(message):
        raise ValueError("field at %d runs past the message" % at)
    return message[offset:offset + length]


def parse_authenticate(message):
    """The user, domain and NT response of an AUTHENTICATE message (texts as
    Unicode, as the CHALLENGE's flags ask)."""
    if message_type(message) != AUTHENTICATE or len(message) < 64:
        raise ValueError("no AUTHENTICATE message")
    nt_response = _field(message, 20)
    domain = _field(message, 28).decode("utf-16-le")
    user = _field(message, 36).decode("utf-16-le")
    return user, domain, nt_response


def check_ntlmv2(nt_response, server_challenge, password, user, domain):
    """Whether the NTLMv2 response proves the password for user and domain:
    its first 16 bytes (NTProofStr) must be HMAC-MD5 under NTOWFv2 of the
    server challenge and the rest (the client's blob)."""
    if len(nt_response) <= 24:
        return False  # an NTLMv1 response, or none
    proof, blob = nt_response[:16], nt_response[16:]
    key = ntowf_v2(password, user, domain)
    return hmac.compare_digest(proof, hmac_md5(key, server_challenge + blob))
