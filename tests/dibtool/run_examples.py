"""Runs the dibtool examples of the README's dibtool section and of the manual page as a user
would, in a scratch directory holding resources/picture.bmp, and compares what each prints
(standard output and error together) with the lines shown under it.
Usage: run_examples.py SOURCE_DIR DIBTOOL_DIR"""
import os
import re
import shutil
import subprocess
import sys
import tempfile


def readme_examples(path):
    text = open(path, encoding="utf-8").read()
    section = text[text.index("## dibtool\n"):]
    section = section[:section.index("\n## ", 1)]
    return [block.splitlines() for block in re.findall(r"```console\n(.*?)```", section, re.S)]


def man_examples(path):
    text = open(path, encoding="utf-8").read()
    blocks = re.findall(r"^\.EX\n(.*?)^\.EE", text, re.S | re.M)
    return [[line.replace("\\-", "-").replace("\\e", "\\") for line in block.splitlines()] for block in blocks]


def run_block(lines, directory, environment, where):
    failures = 0
    index = 0
    while index < len(lines):
        command = lines[index][2:]
        index += 1
        expected = []
        while index < len(lines) and not lines[index].startswith("$ "):
            expected.append(lines[index])
            index += 1
        done = subprocess.run(["bash", "-c", command], cwd=directory, env=environment,
                              capture_output=True, text=True)
        shown = (done.stdout + done.stderr).splitlines()
        fails_on_purpose = any(line.startswith("dibtool: ") for line in expected)
        if shown != expected or (done.returncode != 0) != fails_on_purpose:
            failures += 1
            print("%s: $ %s\n  exit %d\n  expected %r\n  got      %r" % (where, command, done.returncode,
                                                                      expected, shown))
    return failures


def main(source, dibtool_dir):
    environment = dict(os.environ, PATH=dibtool_dir + os.pathsep + os.environ["PATH"])
    failures = 0
    for where, blocks in (("README.md", readme_examples(os.path.join(source, "README.md"))),
                          ("dibtool.1", man_examples(os.path.join(source, "tools/dibtool/dibtool.1")))):
        if not blocks:
            print("%s: no examples found" % where)
            failures += 1
        with tempfile.TemporaryDirectory() as directory:
            os.mkdir(os.path.join(directory, "resources"))
            shutil.copy(os.path.join(source, "resources/picture.bmp"), os.path.join(directory, "resources"))
            for block in blocks:
                failures += run_block(block, directory, environment, where)
    sys.exit(1 if failures else 0)


main(sys.argv[1], sys.argv[2])
