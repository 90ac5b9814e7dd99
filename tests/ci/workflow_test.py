#!/usr/bin/python3
"""The bench's steps of the example workflow (docs/ci/firmware-ci.yml), run
as written, the way a runner runs a `run:` step (bash -eo pipefail), with
the workflow's env pointed at this build: the install into a scratch prefix,
then the check of the product image against its tune, which must pass, and
against a doctored tune, which must fail with exit 4 and a JUnit report that
says which tones.

usage: workflow_test.py WORKFLOW SOURCE BUILD MELODY_ELF TUNE SCRATCH
"""
import os
import shutil
import subprocess
import sys

import yaml
from junitparser import Failure, JUnitXml

workflow_path, source, build, melody, tune, scratch = sys.argv[1:7]
failures = []
checks = 0


def expect(condition, what):
    global checks
    checks += 1
    if not condition:
        failures.append(what)


with open(workflow_path, encoding="utf-8") as f:
    workflow = yaml.safe_load(f)
job = workflow["jobs"]["bench"]
steps = [s for s in job["steps"] if "firmware-ci.sh" in s.get("run", "")]
expect([s["run"].split()[1] for s in steps] == ["install", "check"], f"the bench's steps: {[s['run'] for s in steps]}")
expect(all("${{" not in s["run"] for s in steps), "a bench step uses an expression the test cannot give it")


def run_steps(name, tune_path):
    folder = os.path.join(scratch, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    env = dict(os.environ)
    env.update({k: str(v) for k, v in job.get("env", {}).items()})
    env.update({"BENCH_SOURCE": source, "BENCH_PREFIX": os.path.join(folder, "prefix"), "FIRMWARE_IMAGE": melody,
                "FIRMWARE_TUNE": tune_path, "BENCH_OUT": os.path.join(folder, "out"),
                "BENCH_BUILD_DIR": build,  # the bench built already, as by an earlier job
                "GITHUB_STEP_SUMMARY": os.path.join(folder, "summary.md")})
    codes = []
    for step in steps:
        result = subprocess.run(["bash", "--noprofile", "--norc", "-eo", "pipefail", "-c", step["run"]], env=env,
                                cwd=folder, capture_output=True, text=True, check=False)
        codes.append((step["name"], result.returncode, result.stdout + result.stderr))
    return folder, env, codes


folder, env, codes = run_steps("met", tune)
for name, code, output in codes:
    expect(code == 0, f"met: step '{name}' exited {code}: {output[-600:]}")
junit = os.path.join(env["BENCH_OUT"], "tm4c-sim-junit.xml")
expect(os.path.isfile(junit) and all(c.is_passed for s in JUnitXml.fromfile(junit) for c in s),
       "met: the JUnit report is missing or has a failing case")
expect("matches the trace schema" in codes[-1][2], f"met: the trace was not checked: {codes[-1][2][-300:]}")
with open(env["GITHUB_STEP_SUMMARY"], encoding="utf-8") as f:
    summary = f.read()
expect("melody.elf on the bench: exit 0" in summary and "expectation met" in summary, f"met: summary {summary}")

with open(tune, encoding="utf-8") as f:
    sharp = f.read().replace('note = "E5"', "frequency_hz = 678.573", 1)
os.makedirs(scratch, exist_ok=True)
sharp_path = os.path.join(scratch, "sharp.toml")
with open(sharp_path, "w", encoding="utf-8") as f:
    f.write(sharp)
folder, env, codes = run_steps("not_met", sharp_path)
expect([c for _, c, _ in codes] == [0, 4], f"not met: exit codes {[(n, c) for n, c, _ in codes]}")
junit = os.path.join(env["BENCH_OUT"], "tm4c-sim-junit.xml")
failed = [c.name for s in JUnitXml.fromfile(junit) for c in s if any(isinstance(r, Failure) for r in c.result)] \
    if os.path.isfile(junit) else []
expect(failed == ["pass 1 tone 3: 678.573 Hz", "pass 2 tone 3: 678.573 Hz"], f"not met: failing cases {failed}")

for failure in failures:
    print("FAIL:", failure)
print(f"{checks - len(failures)} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
