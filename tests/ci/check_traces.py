#!/usr/bin/python3
"""Checks JSON traces against docs/trace.schema.json with Debian's
python3-jsonschema, for the command tests that write them: one line per
fault, exit 1 if any.

usage: check_traces.py SCHEMA TRACE...
"""
import json
import sys

import jsonschema

with open(sys.argv[1], encoding="utf-8") as f:
    validator = jsonschema.Draft202012Validator(json.load(f))
faults = 0
for path in sys.argv[2:]:
    with open(path, encoding="utf-8") as f:
        trace = json.load(f)
    for error in sorted(validator.iter_errors(trace), key=lambda e: list(e.absolute_path))[:3]:
        print(f"{path}: {'/'.join(map(str, error.absolute_path))}: {error.message}")
        faults += 1
sys.exit(1 if faults else 0)
