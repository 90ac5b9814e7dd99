#!/usr/bin/python3
"""The commands as a user installs them: `cmake --install` into a scratch
prefix, then the installed commands' --version, their man pages read with
`man -l`, bash completion asked as bash asks it, and the Debian package CPack
builds: its files and the dependencies it declares, which must be those of
the binaries (the shared libraries they need, by Debian package), libpulse
only recommended and no Unicorn package.

usage: install_test.py SOURCE BUILD VERSION MELODY_ELF SCRATCH
"""
import os
import re
import shutil
import subprocess
import sys

source, build, version, melody, scratch = sys.argv[1:6]
failures = []
checks = 0


def expect(condition, what):
    global checks
    checks += 1
    if not condition:
        failures.append(what)


def run(*argv, **kwargs):
    return subprocess.run(argv, capture_output=True, text=True, check=False, **kwargs)


shutil.rmtree(scratch, ignore_errors=True)
prefix = os.path.join(scratch, "prefix")
installed = run("cmake", "--install", build, "--prefix", prefix)
expect(installed.returncode == 0, f"cmake --install: {installed.stderr}")

# `make install PREFIX=...` installs the same way (what make would run, not run: it builds first).
planned = run("make", "-n", "-C", source, "install", f"PREFIX={prefix}", f"BUILD={build}")
expect(f"cmake --install {build} --prefix {prefix}" in planned.stdout.split("\n"),
       f"make install: {planned.stdout[-300:]} {planned.stderr[-300:]}")

# The installed commands, their version, and a run.
for command in ("tm4c-sim", "tm4c-coverage"):
    result = run(os.path.join(prefix, "bin", command), "--version")
    expect(result.returncode == 0 and result.stdout.split("\n")[0] == f"{command} {version}",
           f"{command} --version: {result.returncode} {result.stdout!r}")
out = os.path.join(scratch, "run")
result = run(os.path.join(prefix, "bin", "tm4c-sim"), melody, "--passes", "1", "--quiet", "--outputs", "json",
             "--out", out)
expect(result.returncode == 0 and os.path.isfile(os.path.join(out, "melody.json")), f"installed run: {result.stderr}")

# The man pages: what `man -l` shows names the command and has every option of its --help.
env = dict(os.environ, MANWIDTH="200", MANPAGER="cat", PAGER="cat", LC_ALL="C.UTF-8")
for command, summary in (("tm4c-sim", "run a firmware image on the bench"),
                         ("tm4c-coverage", "source-line coverage of a firmware image")):
    page = os.path.join(prefix, "share", "man", "man1", command + ".1")
    shown = run("man", "-l", page, env=env)
    text = re.sub(".\b", "", shown.stdout)  # overstrike bold and underline, if any
    expect(shown.returncode == 0, f"man -l {page}: {shown.stderr}")
    expect(re.search(rf"NAME\s+{command} - {summary}", text) is not None, f"{command}.1: NAME: {text[:300]}")
    expect(f"{command} {version}" in text, f"{command}.1 does not carry the version")
    for heading in ("SYNOPSIS", "OPTIONS", "EXAMPLES", "Exit codes:"):
        expect(heading in text, f"{command}.1 has no {heading}")
    help_text = run(os.path.join(prefix, "bin", command), "--help").stdout
    for option in sorted(set(re.findall(r"^  (?:-h,)?(--[a-z-]+)", help_text, re.M))):
        expect(option in text, f"{command}.1 lacks {option}")

# Bash completion, as bash runs it: the words so far, the function's answer.
COMPLETIONS = [
    # command, words typed, answers expected (all, in order)
    ("tm4c-sim", ["--sec"], ["--seconds"]),
    ("tm4c-sim", ["--ou"], ["--out", "--outputs"]),
    ("tm4c-sim", ["--outputs", ""], ["wav", "vcd", "json", "html", "none"]),
    ("tm4c-sim", ["--pend", "s"], ["systick@", "svcall@"]),
    ("tm4c-sim", ["--ex"], ["--expect"]),
    ("tm4c-sim", [""], ["firmware.elf", "folder/"]),
    ("tm4c-coverage", ["--so"], ["--source-root"]),
    ("tm4c-coverage", ["--un"], ["--unrun"]),
]
words_dir = os.path.join(scratch, "words")
os.makedirs(os.path.join(words_dir, "folder"))
for name in ("firmware.elf", "notes.txt"):
    open(os.path.join(words_dir, name), "w", encoding="utf-8").close()
for command, words, answers in COMPLETIONS:
    script = os.path.join(prefix, "share", "bash-completion", "completions", command)
    function = "_tm4c_sim" if command == "tm4c-sim" else "_tm4c_coverage"
    line = " ".join(f"'{w}'" for w in [os.path.join(prefix, "bin", command), *words])
    asked = run("bash", "--norc", "-c",
                f'source "{script}"; COMP_WORDS=({line}); COMP_CWORD={len(words)}; {function}; '
                'printf "%s\\n" "${COMPREPLY[@]}"', cwd=words_dir)
    got = [w for w in asked.stdout.split("\n") if w]
    expect(asked.returncode == 0 and got == answers, f"completion of {command} {words}: {got} {asked.stderr}")

# The package.
package_dir = os.path.join(scratch, "package")
packed = run("cpack", "--config", os.path.join(build, "CPackConfig.cmake"), "-B", package_dir)
expect(packed.returncode == 0, f"cpack: {packed.stdout[-500:]} {packed.stderr[-500:]}")
debs = [f for f in os.listdir(package_dir) if f.endswith(".deb")] if os.path.isdir(package_dir) else []
expect(len(debs) == 1, f"cpack made {debs}")
if debs:
    deb = os.path.join(package_dir, debs[0])
    files = run("dpkg-deb", "--contents", deb).stdout
    for path in ("./usr/bin/tm4c-sim", "./usr/bin/tm4c-coverage", "./usr/share/man/man1/tm4c-sim.1",
                 "./usr/share/man/man1/tm4c-coverage.1", "./usr/share/bash-completion/completions/tm4c-sim",
                 "./usr/share/bash-completion/completions/tm4c-coverage", "./usr/share/doc/tm4c-sim/copyright",
                 "./usr/share/tm4c-sim/trace.schema.json", "./usr/share/tm4c-sim/firmware-ci.sh"):
        expect(re.search(rf" {re.escape(path)}$", files, re.M) is not None, f"the package lacks {path}")
    field = lambda name: run("dpkg-deb", "--field", deb, name).stdout.strip()
    expect(field("Package") == "tm4c-sim" and field("Version") == version,
           f"package {field('Package')} {field('Version')}")
    depends = {re.split(r"[ (]", d.strip())[0] for d in field("Depends").split(",") if d.strip()}
    # What the binaries need, by the Debian package that holds each library.
    needed = set()
    for command in ("tm4c-sim", "tm4c-coverage"):
        binary = os.path.join(prefix, "bin", command)
        for lib in re.findall(r"^\s*(\S+) => (\S+)", run("ldd", binary).stdout, re.M):
            if lib[0] in re.findall(r"NEEDED\)\s+Shared library: \[(\S+)\]", run("readelf", "-d", binary).stdout):
                # dpkg knows a library by the path its package installed, before or after /usr merged.
                for path in dict.fromkeys((lib[1], os.path.realpath(lib[1]), re.sub("^/usr/lib/", "/lib/", lib[1]))):
                    owner = run("dpkg", "-S", path).stdout.split(":")[0]
                    if owner:
                        needed.add(owner)
                        break
                else:
                    failures.append(f"{command}: no Debian package holds {lib[1]}")
    expect(needed and needed <= depends, f"Depends {sorted(depends)} lacks {sorted(needed - depends)}")
    expect(depends <= needed | {"libc6"}, f"Depends has what no binary needs: {sorted(depends - needed)}")
    expect(not any("unicorn" in d for d in depends), f"Depends names a Unicorn package: {sorted(depends)}")
    expect(not any("pulse" in d for d in depends), f"Depends names libpulse: {sorted(depends)}")
    expect("libpulse0" in field("Recommends"), f"Recommends: {field('Recommends')}")
    print(f"package {debs[0]}: Depends: {field('Depends')}; Recommends: {field('Recommends')}")

for failure in failures:
    print("FAIL:", failure)
print(f"{checks - len(failures)} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
