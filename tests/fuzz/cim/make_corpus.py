#!/usr/bin/env python3
"""Writes the seed corpus of cimxml_decoder_fuzzer from the recorded CIM-XML
cases (testdata/cimxml/*.json): every response body and every distinct
request body, each behind the byte that makes the fuzz entry decode it as an
answer to the case's operation. The resp_* and req_* seeds are its own: one
it no longer makes is removed (found_* and emc_* seeds are left alone). It
says what it wrote, changed and removed.

    tests/fuzz/cim/make_corpus.py ../shared/testdata/cimxml tests/fuzz/cim/corpus
"""
import glob
import hashlib
import json
import os
import sys

# The fuzz entry picks the operation by the first byte modulo 10, in this
# order; 'P' (80) is 0 modulo 10, so the prefixes are the letters P..Y.
OPS = ["GetInstance", "EnumerateInstances", "EnumerateInstanceNames", "Associators",
       "AssociatorNames", "References", "ReferenceNames", "ModifyInstance",
       "DeleteInstance", "InvokeMethod"]


def main(src, dst):
    os.makedirs(dst, exist_ok=True)
    cases = sorted(glob.glob(os.path.join(src, "*.json")))
    if not cases:
        sys.exit("make_corpus.py: no recorded cases (*.json) in %s" % src)
    before = {n for n in os.listdir(dst)
              if n.startswith(("resp_", "req_")) and os.path.isfile(os.path.join(dst, n))}
    written = set()
    added = changed = 0
    seen = set()
    for path in cases:
        for case in json.load(open(path, encoding="utf-8")):
            op = case.get("pywbem_request", {}).get("operation", {}).get("pywbem_method")
            if op not in OPS:
                continue
            prefix = chr(ord("P") + OPS.index(op))
            for kind, part in (("resp", "http_response"), ("req", "http_request")):
                body = (case.get(part) or {}).get("data")
                if not isinstance(body, str) or not body:
                    continue
                data = (prefix + body).encode("utf-8")
                digest = hashlib.sha1(data).hexdigest()
                if digest in seen:
                    continue
                seen.add(digest)
                name = "%s_%s" % (kind, case["name"])
                target = os.path.join(dst, name)
                if name in before:
                    with open(target, "rb") as f:
                        changed += f.read() != data
                elif name not in written:
                    added += 1
                with open(target, "wb") as f:
                    f.write(data)
                written.add(name)
    gone = sorted(before - written)
    for name in gone:
        os.remove(os.path.join(dst, name))
    print("%s: %d seeds from %d case files (resp_*, req_*): %d new, %d changed, %d removed that are no "
          "longer made" % (dst, len(written), len(cases), added, changed, len(gone)))
    for name in gone:
        print("  removed " + name)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: make_corpus.py CASES-DIR CORPUS-DIR")
    main(sys.argv[1], sys.argv[2])
