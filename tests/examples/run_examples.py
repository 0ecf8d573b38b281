#!/usr/bin/env python3
"""Runs every example command of the README and the man pages.

usage: run_examples.py BIN_DIR SAMPLES_DIR DOCUMENT...

The examples are:
- in a Markdown file, each line of an indented code block that directly
  follows a line "<!-- examples -->"; text from "  #" on is a comment;
- in a man page, the line after each ".TP" of the EXAMPLES section, when it
  is a ".B" line; roff escapes are undone.

The commands of one document run in turn with bash in one fresh folder,
beside a copy of the samples, with BIN_DIR first on the PATH, standard
input empty and no display. Each must end with status 0 and print no fatal
message; a viewer command that opens a window must be refused only for
want of a display (status 1). A document without examples fails too.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

FATAL = ["範囲指定が変です。", "このデータ変です。", "ディスクに書込みできないみたいです。",
         "これってXBMのデータじゃないみたいです。", "ファイルがつくれません。",
         "ファイルがないみたいです。", "データが足りないみたいです。", "ファイル名が変です。"]


def markdown_examples(text):
    commands, marked, in_block = [], False, False
    for line in text.splitlines():
        if line.strip() == "<!-- examples -->":
            marked, in_block = True, False
            continue
        if marked and line.startswith("    "):
            in_block = True
            command = re.split(r"\s{2,}#", line.strip(), maxsplit=1)[0].strip()
            commands.append(command)
            continue
        if in_block or (marked and line.strip()):
            marked = in_block = False
    return commands


def roff_text(line):
    for escape, plain in [(r"\-", "-"), (r"\(aq", "'"), (r"\(dq", '"'), (r"\&", ""),
                          (r"\e", "\\"), (r"\ ", " ")]:
        line = line.replace(escape, plain)
    return line


def man_examples(text):
    commands, section, after_tp = [], None, False
    for line in text.splitlines():
        if line.startswith(".SH"):
            section = line[3:].strip().strip('"')
            after_tp = False
        elif section == "EXAMPLES":
            if line.startswith(".TP"):
                after_tp = True
                continue
            if after_tp and line.startswith(".B "):
                commands.append(roff_text(line[3:].strip()))
            after_tp = False
    return commands


def opens_window(command):
    return command.startswith("bitpane-view") and not re.search(
        r"--png|--sixel|--help|-h\b|--version", command)


def run(command, folder, env):
    if opens_window(command):
        # In the background or not: without a display it must only say so.
        command = command.rstrip("& ")
    result = subprocess.run(["bash", "-o", "pipefail", "-c", command], cwd=folder, env=env,
                            stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    # Code page 932 when redirected; the locale's (UTF-8) where it went
    # through iconv or the like.
    out = result.stdout.decode("cp932", errors="replace")
    out_utf8 = result.stdout.decode("utf-8", errors="replace")
    err = result.stderr.decode("utf-8", errors="replace")
    if opens_window(command):
        if result.returncode != 1 or "cannot open a window" not in err:
            return f"status {result.returncode}, not the refusal for want of a display: {err}"
        return None
    if result.returncode != 0:
        return f"status {result.returncode}: {err.strip()} {out.strip()}"
    for message in FATAL:
        if message in out or message in out_utf8:
            return f"a fatal message: {message}"
    return None


def main():
    bin_dir, samples, documents = sys.argv[1], sys.argv[2], sys.argv[3:]
    env = dict(os.environ)
    env["PATH"] = os.path.abspath(bin_dir) + os.pathsep + env.get("PATH", "")
    for name in ["DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"]:
        env.pop(name, None)
    failures = 0
    for document in documents:
        with open(document, encoding="utf-8") as f:
            text = f.read()
        commands = man_examples(text) if re.search(r"\.\d$", document) else markdown_examples(text)
        if not commands:
            print(f"FAIL {document}: no examples found")
            failures += 1
            continue
        folder = tempfile.mkdtemp(prefix="examples-")
        try:
            shutil.copytree(samples, os.path.join(folder, "samples"))
            env["BITPANE_SCREEN"] = os.path.join(folder, "screen")
            # A screen that some run has drawn on already, as the viewer's
            # examples expect.
            subprocess.run(["bitpane", "samples/icon"], cwd=folder, env=env,
                           stdin=subprocess.DEVNULL, capture_output=True, check=True)
            for command in commands:
                why = run(command, folder, env)
                if why:
                    print(f"FAIL {document}: {command}\n    {why}")
                    failures += 1
                else:
                    print(f"ok   {document}: {command}")
        finally:
            shutil.rmtree(folder)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
