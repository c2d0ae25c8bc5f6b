#!/usr/bin/env python3
"""Writes the seed corpus of cimxml_decoder_fuzzer from the recorded CIM-XML
cases (testdata/cimxml/*.json): every response body and every distinct
request body, each behind the byte that makes the fuzz entry decode it as an
answer to the case's operation.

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
    seen = set()
    for path in sorted(glob.glob(os.path.join(src, "*.json"))):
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
                with open(os.path.join(dst, name), "wb") as f:
                    f.write(data)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
