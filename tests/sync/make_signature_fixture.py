#!/usr/bin/env python3
"""Writes a C++ header of signatures that OpenSSL's command line made, for
the check of Windows' own RSA verification (CryptoAPI) under Wine: two keys
as `openssl rsa -outform MSBLOB` writes their public halves, a message, and
its signature by the first key (`openssl dgst -sha256 -sign`)."""

import base64
import subprocess
import sys
import tempfile
from pathlib import Path


def openssl(*args: str) -> None:
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def cxx_bytes(data: bytes) -> str:
    return '"' + "".join(f"\\x{b:02x}" for b in data) + '"'


def main() -> None:
    out = Path(sys.argv[1])
    out.parent.mkdir(parents=True, exist_ok=True)
    message = b"A message that Windows' own RSA check must accept.\n"
    with tempfile.TemporaryDirectory() as tmp:
        d = Path(tmp)
        blobs = []
        for name in ("a", "b"):
            openssl("genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048",
                    "-out", str(d / f"{name}.pem"))
            openssl("rsa", "-in", str(d / f"{name}.pem"), "-pubout", "-outform", "MSBLOB",
                    "-out", str(d / f"{name}.blob"))
            blobs.append((d / f"{name}.blob").read_bytes())
        (d / "message").write_bytes(message)
        openssl("dgst", "-sha256", "-sign", str(d / "a.pem"), "-out", str(d / "signature"),
                str(d / "message"))
        signature = (d / "signature").read_bytes()
    out.write_text(
        "// Made by make_signature_fixture.py with OpenSSL's command line.\n"
        "#pragma once\n#include <string_view>\n"
        "namespace fixture {\n"
        f'inline constexpr std::string_view kKeyText = "{base64.b64encode(blobs[0]).decode()}";\n'
        f'inline constexpr std::string_view kOtherKeyText = "{base64.b64encode(blobs[1]).decode()}";\n'
        f"inline constexpr std::string_view kMessage{{{cxx_bytes(message)}, {len(message)}}};\n"
        f"inline constexpr std::string_view kSignature{{{cxx_bytes(signature)}, {len(signature)}}};\n"
        "}  // namespace fixture\n")


if __name__ == "__main__":
    main()
