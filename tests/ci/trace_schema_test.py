#!/usr/bin/python3
"""Every kind of run's JSON trace against docs/trace.schema.json, with Debian's
python3-jsonschema: the product by passes and by time, at a forced clock, with
pends, from the entry point, held to its tune, and fixtures that end in each of
the device's end states or in the bench's error. Then doctored copies of a
valid trace that the schema must refuse, so that it is known to be able to.

usage: trace_schema_test.py SCHEMA TM4C_SIM MELODY_ELF FIXTURE_DIR TUNE SCRATCH
"""
import copy
import json
import os
import shutil
import subprocess
import sys

import jsonschema

schema_path, sim, melody, fixtures, tune, scratch = sys.argv[1:7]
with open(schema_path, encoding="utf-8") as f:
    schema = json.load(f)
jsonschema.Draft202012Validator.check_schema(schema)
validator = jsonschema.Draft202012Validator(schema)


def fixture(name):
    return os.path.join(fixtures, name + ".elf")


# name, image, options, exit code, a check of the trace beyond the schema
RUNS = [
    ("one_pass", melody, ["--passes", "1"], 0, lambda t: t["end"]["reason"] == "passes"),
    ("by_time_forced_clock", melody, ["--seconds", "3.2", "--clock-hz", "80MHz"], 0,
     lambda t: t["run"]["clock_hz"] == 80_000_000 and t["run"]["limit_ps"] == 3_200_000_000_000),
    ("pend_systick", melody, ["--seconds", "300ms", "--pend", "systick@100ms"], 3,
     lambda t: "SysTick" in t["end"]["detail"]),
    ("nmi_end_state", melody, ["--pend", "nmi@3.5s"], 3, lambda t: t["end"]["reason"] == "halted" and "stack" in t["end"]),
    ("from_entry", melody, ["--from-entry", "--seconds", "2"], 0, lambda t: t["end"]["reason"] == "time-limit"),
    ("stepped_loops", melody, ["--step-loops", "--seconds", "1"], 0, lambda t: t["events"]),
    ("held_to_its_tune", melody, ["--expect", tune], 0,
     lambda t: sum(e["type"] == "tone" for e in t["events"]) == 14),
    ("main_returns", fixture("fixture_main_returns"), ["--seconds", "1e7"], 3,
     lambda t: t["run"]["limit_ps"] == 10**19),
    ("faults", fixture("fixture_faults"), ["--seconds", "1"], 3, lambda t: t["end"]["reason"] in ("halted", "lockup")),
    ("fpu_before_access", fixture("fixture_fpu_before_access"), ["--seconds", "1"], 3,
     lambda t: any(e["type"] == "warning" for e in t["events"])),
    ("unmodelled_slot", fixture("fixture_unmodelled_after_tone"), ["--seconds", "5"], 1,
     lambda t: t["end"]["reason"] == "error"),
]

failures = []
valid_trace = None
for name, image, options, exit_code, check in RUNS:
    out = os.path.join(scratch, name)
    shutil.rmtree(out, ignore_errors=True)
    run = subprocess.run([sim, image, *options, "--outputs", "json", "--quiet", "--out", out],
                         capture_output=True, text=True, check=False)
    if run.returncode != exit_code:
        failures.append(f"{name}: exit {run.returncode}, expected {exit_code}: {run.stderr.strip()}")
        continue
    path = os.path.join(out, os.path.splitext(os.path.basename(image))[0] + ".json")
    with open(path, encoding="utf-8") as f:
        trace = json.load(f)
    errors = sorted(validator.iter_errors(trace), key=lambda e: list(e.absolute_path))
    for error in errors[:3]:
        failures.append(f"{name}: {'/'.join(map(str, error.absolute_path))}: {error.message}")
    if not errors and not check(trace):
        failures.append(f"{name}: valid, but not the run asked for")
    if not errors and name == "one_pass":
        valid_trace = trace
    print(f"{name}: {len(trace['events'])} events, {'valid' if not errors else 'INVALID'}")

# Doctored traces: each must be refused.
if valid_trace is None:
    failures.append("no valid trace of one pass to doctor")
else:
    def without_end(t):
        del t["end"]

    def unknown_event(t):
        t["events"].append({"type": "pin", "time_ps": 1})

    def frequency_as_text(t):
        next(e for e in t["events"] if e["type"] == "tone")["frequency_hz"] = "523.25"

    def no_bench_version(t):
        del t["run"]["bench_version"]

    def short_run_id(t):
        t["run"]["run_id"] = t["run"]["run_id"][:15]

    def negative_time(t):
        t["events"][0]["time_ps"] = -1

    def five_arguments(t):
        t["events"][0]["args"] = [0, 1, 2, 3, 4]

    def unknown_reason(t):
        t["end"]["reason"] = "finished"

    for doctor in (without_end, unknown_event, frequency_as_text, no_bench_version, short_run_id, negative_time,
                   five_arguments, unknown_reason):
        bad = copy.deepcopy(valid_trace)
        doctor(bad)
        if validator.is_valid(bad):
            failures.append(f"the schema takes a trace doctored by {doctor.__name__}")

for failure in failures:
    print("FAIL:", failure)
print(f"{len(RUNS) + 8 - len(failures)} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
