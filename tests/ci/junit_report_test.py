#!/usr/bin/python3
"""--junit read back as CI reads it, with Debian's python3-junitparser: the
product against its own tune and against doctored copies of it, each case
named for its tone and failing with the comparison's words; a name XML must
escape; the report kept with an end state, and refused with the run's other
outputs when it cannot be written.

usage: junit_report_test.py TM4C_SIM MELODY_ELF TUNE SCRATCH
"""
import os
import shutil
import subprocess
import sys

from junitparser import Failure, JUnitXml, Skipped

sim, melody, tune_path, scratch = sys.argv[1:5]
with open(tune_path, encoding="utf-8") as f:
    TUNE = f.read()
SCALE = ["C5", "D5", "E5", "F5", "G5", "A5", "B5"]
failures = []
checks = 0


def expect(condition, what):
    global checks
    checks += 1
    if not condition:
        failures.append(what)


def doctored(old, new):
    assert old in TUNE, old
    return TUNE.replace(old, new, 1)


def run(name, tune_text, options=(), tune_name="tune.toml"):
    folder = os.path.join(scratch, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    tune = os.path.join(folder, tune_name)
    with open(tune, "w", encoding="utf-8") as f:
        f.write(tune_text)
    report = os.path.join(folder, "report.xml")
    result = subprocess.run([sim, melody, "--expect", tune, "--junit", report, "--outputs", "none", "--quiet",
                             *options], capture_output=True, text=True, check=False)
    return result, report, tune


def cases(report):
    xml = JUnitXml.fromfile(report)
    suites = list(xml)
    expect(len(suites) == 1, f"{report}: one suite, not {len(suites)}")
    return suites[0], list(suites[0])


def results(case, kind):
    return [r for r in case.result if isinstance(r, kind)]


# The product meets its tune: 14 tones and the pass count, all passing.
result, report, tune = run("met", TUNE)
expect(result.returncode == 0, f"met: exit {result.returncode}: {result.stderr}")
expect(result.stdout == "" and result.stderr == "", "met: --quiet printed something")
suite, met = cases(report)
expect([c.name for c in met] == [f"pass {p} tone {i + 1}: {n}" for p in (1, 2) for i, n in enumerate(SCALE)]
       + ["pass count: 2"], f"met: case names {[c.name for c in met]}")
expect(all(c.is_passed for c in met), "met: a case did not pass")
expect(suite.tests == 15 and suite.failures == 0, f"met: suite counts {suite.tests} tests {suite.failures} failures")
expect(suite.name == f"{melody} against {tune}", f"met: suite name {suite.name}")
expect(all(c.classname == tune for c in met), "met: classname is not the tune file")

# Doctored tunes: the cases of what was changed fail, with the comparison's words; the rest pass.
DOCTORED = [
    # name, tune, options, failing case names, words in each failure
    ("sharp", doctored('note = "E5"', "frequency_hz = 678.573"), [],
     ["pass 1 tone 3: 678.573 Hz", "pass 2 tone 3: 678.573 Hz"], "off pitch: -50.50 cents"),
    ("long", doctored('note = "D5"\nlength_ms = 300', 'note = "D5"\nlength_ms = 320'), [],
     ["pass 1 tone 2: D5", "pass 2 tone 2: D5"], "mistimed: lasts 300.013 ms, expected 320"),
    ("three_passes", doctored("passes = 2", "passes = 3"), ["--passes", "2"],
     [f"pass 3 tone {i + 1}: {n}" for i, n in enumerate(SCALE)] + ["pass count: 3"], ""),
    ("tone_left_out", doctored('[[tone]]\nnote = "F5"\nlength_ms = 300\n\n', ""), [],
     ["pass 1 extra tone 4 (698.080 Hz)", "pass 2 extra tone 11 (698.080 Hz)"], "extra: F5"),
]
for name, text, options, failing, words in DOCTORED:
    result, report, _ = run(name, text, options)
    expect(result.returncode == 4, f"{name}: exit {result.returncode}: {result.stderr}")
    suite, got = cases(report)
    failed = [c.name for c in got if results(c, Failure)]
    expect(failed == failing, f"{name}: failing cases {failed}, expected {failing}")
    for case in got:
        for failure in results(case, Failure):
            expect(words in failure.message, f"{name}: {case.name}: '{failure.message}' lacks '{words}'")
    expect(suite.failures == len(failing), f"{name}: the suite counts {suite.failures} failures")
result, report, _ = run("three_passes_count", doctored("passes = 2", "passes = 3"), ["--passes", "2"])
count = [c for c in cases(report)[1] if c.name == "pass count: 3"]
expect(len(count) == 1 and "wrong number of passes: expected 3, the run has 2" in results(count[0], Failure)[0].message,
       "three_passes: the pass count case does not say what is wrong")

# A tune that does not say how many passes: the pass count's case is skipped.
result, report, _ = run("no_pass_count", doctored("passes = 2 ", "# passes = 2 "), ["--passes", "1"])
expect(result.returncode == 0, f"no_pass_count: exit {result.returncode}: {result.stderr}")
last = cases(report)[1][-1]
expect(last.name.startswith("pass count: 1 in the run") and results(last, Skipped), f"no_pass_count: {last.name}")

# A tune file whose name XML must escape.
result, report, tune = run("escaped", TUNE, tune_name='a&b <"c">\'.toml')
expect(result.returncode == 0, f"escaped: exit {result.returncode}: {result.stderr}")
suite, got = cases(report)
expect(all(c.classname == tune for c in got) and suite.name.endswith(tune), f"escaped: names {suite.name}")

# An end state: the report is still written, of the tones that came.
result, report, _ = run("end_state", TUNE, ["--pend", "nmi@3.5s"])
expect(result.returncode == 3, f"end_state: exit {result.returncode}")
got = cases(report)[1]
expect([c.name for c in got if c.is_passed] == ["pass 1 tone 1: C5"], "end_state: only C5 came whole before the NMI")

# A report that cannot be written: one line, exit 1, and none of the run's outputs.
folder = os.path.join(scratch, "unwritable")
shutil.rmtree(folder, ignore_errors=True)
result = subprocess.run([sim, melody, "--expect", tune_path, "--junit", "/proc/report.xml", "--quiet", "--out", folder],
                        capture_output=True, text=True, check=False)
expect(result.returncode == 1 and result.stderr.count("\n") == 1 and "/proc/report.xml" in result.stderr,
       f"unwritable: exit {result.returncode}: {result.stderr}")
expect(not os.path.exists(folder) or os.listdir(folder) == [], f"unwritable: outputs kept: {os.listdir(folder)}")

for failure in failures:
    print("FAIL:", failure)
print(f"{checks - len(failures)} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
