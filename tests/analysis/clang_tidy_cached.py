#!/usr/bin/env python3
"""clang-tidy over the translation units of a compile database, each analysed
again only when what it compiles has changed.

A unit's key is a hash of everything that decides clang-tidy's findings for
it: clang-tidy's version, the checks' configuration, the header filter, the
unit's compile command and its preprocessed text with comments kept (so every
header it reaches, and every NOLINT, is in it). A unit found clean leaves its
key in the cache folder, one file per unit; the next run preprocesses each
unit (cheap) and analyses only those whose key differs. Findings are never
cached: a unit with findings is analysed, and reported, on every run.

Exit status 0 when no unit has a finding, 1 when one has (its findings are
printed), 2 for a bad invocation or compile database.
"""

import argparse
import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys
from pathlib import Path

FINDING = re.compile(r"(warning|error):")


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--clang-tidy", required=True, help="the clang-tidy binary")
    parser.add_argument("-p", dest="build_dir", required=True, help="folder of compile_commands.json")
    parser.add_argument("--cache", required=True, help="folder for the per-unit result files")
    parser.add_argument("--config", required=True, help="the .clang-tidy file the units are analysed with")
    parser.add_argument("--header-filter", default="", help="clang-tidy's -header-filter")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("files", help="regular expression: the units to analyse, by absolute path")
    return parser.parse_args()


def compile_arguments(entry):
    if "arguments" in entry:
        return list(entry["arguments"])
    return shlex.split(entry["command"])


def preprocess_arguments(arguments):
    """The compile command made to write the preprocessed text, comments kept, to stdout."""
    result = []
    skip_next = False
    for argument in arguments:
        if skip_next:
            skip_next = False
            continue
        if argument == "-o":
            skip_next = True
            continue
        if argument.startswith("-o") and len(argument) > 2:
            continue
        if argument == "-c":
            result += ["-E", "-C"]
            continue
        result.append(argument)
    return result


def unit_key(entry, common):
    arguments = compile_arguments(entry)
    digest = hashlib.sha256(common)
    digest.update("\0".join(arguments).encode())
    preprocessed = subprocess.run(preprocess_arguments(arguments), cwd=entry["directory"],
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=False)
    if preprocessed.returncode != 0:
        return None  # cannot tell what it reaches: always analysed
    digest.update(preprocessed.stdout)
    return digest.hexdigest()


def result_file(cache, source):
    return cache / (hashlib.sha256(source.encode()).hexdigest()[:24] + ".clean")


def check_unit(entry, args, common, cache):
    """Returns (source, analysed, findings text or None)."""
    source = str(Path(entry["directory"], entry["file"]).resolve())
    key = unit_key(entry, common)
    record = result_file(cache, source)
    if key is not None and record.is_file() and record.read_text() == f"{key} {source}\n":
        return source, False, None
    tidy = subprocess.run([args.clang_tidy, "-p", args.build_dir, "-quiet",
                           f"-header-filter={args.header_filter}", source],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, check=False)
    if tidy.returncode != 0 or FINDING.search(tidy.stdout):
        record.unlink(missing_ok=True)
        return source, True, tidy.stdout
    if key is not None:
        partial = record.with_suffix(".partial")
        partial.write_text(f"{key} {source}\n")
        partial.replace(record)
    return source, True, None


def main():
    args = parse_arguments()
    try:
        database = json.loads(Path(args.build_dir, "compile_commands.json").read_text())
        version = subprocess.run([args.clang_tidy, "--version"], stdout=subprocess.PIPE, check=True).stdout
        config = Path(args.config).read_bytes()
    except (OSError, ValueError, subprocess.CalledProcessError) as error:
        print(f"clang_tidy_cached: error: {error}", file=sys.stderr)
        return 2
    wanted = re.compile(args.files)
    units = {}
    for entry in database:
        source = str(Path(entry["directory"], entry["file"]).resolve())
        if wanted.search(source):
            units.setdefault(source, entry)
    if not units:
        print(f"clang_tidy_cached: error: no unit of the database matches {args.files}", file=sys.stderr)
        return 2
    cache = Path(args.cache)
    cache.mkdir(parents=True, exist_ok=True)
    common = b"\0".join([version, config, args.header_filter.encode(), b""])

    analysed = 0
    with_findings = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        for source, was_analysed, findings in pool.map(lambda e: check_unit(e, args, common, cache),
                                                        units.values()):
            analysed += was_analysed
            if findings is not None:
                with_findings.append((source, findings))
    for source, findings in sorted(with_findings):
        print(f"-- {source}\n{findings}", end="" if findings.endswith("\n") else "\n")
    print(f"clang-tidy: {len(units)} translation units, {analysed} analysed, "
          f"{len(units) - analysed} unchanged since found clean, {len(with_findings)} with findings")
    return 1 if with_findings else 0


if __name__ == "__main__":
    sys.exit(main())
