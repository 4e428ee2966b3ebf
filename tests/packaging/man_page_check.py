#!/usr/bin/env python3
"""Checks of the built manual pages, read as man shows them in a terminal.

  options PROGRAM PAGE   every option in PROGRAM --help is in the page's OPTIONS
                         with the same description and default, and the page
                         lists no option that --help doesn't
  reasons TABLE PAGE     the page's JSON section names every reason code in
                         the error table, and no other
  render PAGE...         man formats each page without a warning, and each
                         has a NAME line that whatis can read

The options are read from --help here with a parser of their own, not
docs/man/manpage.py's, so a fault in the page generator can't hide itself.
Exits 77 (skipped) when man is not installed.
"""

import os
import re
import shutil
import subprocess
import sys

# Terminal typography that groff may use for plain ASCII in the source.
ASCII = str.maketrans({"\u2010": "-", "\u2011": "-", "\u2212": "-", "\u2019": "'", "\u2018": "'"})


def need_man():
    if not shutil.which("man"):
        print("man is not installed (scripts/setup installs man-db); skipping")
        sys.exit(77)


def rendered(page, width=1000):
    """The page as text: wide enough that no paragraph wraps, no hyphenation, no justification."""
    env = dict(os.environ, MANWIDTH=str(width), LC_ALL="C.UTF-8")
    env.pop("MAN_KEEP_FORMATTING", None)
    run = subprocess.run(["man", "--nh", "--nj", "-l", page], capture_output=True, text=True, env=env,
                         check=True)
    return run.stdout.translate(ASCII)


def section(text, title):
    lines, inside = [], False
    for line in text.splitlines():
        if re.fullmatch(r"[A-Z][A-Z ]*", line.rstrip()):
            inside = line.strip() == title
            continue
        if inside:
            lines.append(line)
    return lines


def squeeze(text):
    return " ".join(text.split())


def help_options(text):
    """(names, description, default) for each option line of --help."""
    options, current = [], None
    for line in text.translate(ASCII).splitlines():
        stripped = line.strip()
        if not stripped:
            current = None
            continue
        indent = len(line) - len(line.lstrip())
        if current and indent >= current[3]:
            current[1] += " " + stripped
            continue
        entry = re.match(r"(-\S.*?)(?:\s{2,}(\S.*))?$", stripped) if indent > 0 else None
        if not entry:
            # A heading, a positional or prose.
            current = None
            continue
        term_text, description = entry.group(1), entry.group(2) or ""
        names = re.findall(r"(?<![\w-])--?[A-Za-z0-9?][\w-]*", term_text)
        # CLI11 shows a default it knows as "[value]" after the placeholder.
        default = re.search(r"\[([^\]=]+)\]", term_text)
        # A description too long for its line goes on below, further in.
        column = len(line) - len(description) if description else indent + 1
        current = [names, description, default.group(1) if default else None, column]
        options.append(current)
    return [(names, squeeze(description), default) for names, description, default, _ in options]


def check_options(program, page):
    need_man()
    help_text = subprocess.run([program, "--help"], capture_output=True, text=True, check=True).stdout
    options = help_options(help_text)
    if not options:
        sys.exit(f"found no options in {program} --help")
    man_options = section(rendered(page), "OPTIONS")
    text = squeeze("\n".join(man_options))
    failures = []
    help_names = set()
    for names, description, default in options:
        help_names.update(names)
        for name in names:
            if not re.search(r"(?<![\w-])" + re.escape(name) + r"(?![\w-])", text):
                failures.append(f"{name} is in --help but not in the page's OPTIONS")
        if description and description not in text:
            failures.append(f"{names[-1]}: --help says “{description}”, which the page's OPTIONS don't")
        if default is not None and not re.search(r"\bdefault:? " + re.escape(default), text):
            failures.append(f"{names[-1]}: --help gives the default {default}, which the page doesn't")
    # The page's terms are the lines that start at the section's indent with a dash.
    for line in man_options:
        term = re.match(r" {7}(-\S.*)", line)
        if not term:
            continue
        for name in re.findall(r"^--?[A-Za-z0-9?][\w-]*|(?<=, )--?[A-Za-z0-9?][\w-]*", term.group(1)):
            if name not in help_names:
                failures.append(f"the page's OPTIONS list {name}, which --help doesn't")
    if failures:
        print("\n".join(failures))
        print(f"\nThe OPTIONS of {page} are made from {program} --help by docs/man/manpage.py at build time:"
              " rebuild, or fix manpage.py if it misread --help.")
        sys.exit(1)
    print(f"{len(options)} options of {os.path.basename(program)} --help match {os.path.basename(page)}")


def check_reasons(table, page):
    need_man()
    with open(table, encoding="utf-8") as f:
        rows = re.findall(r'ReasonText\{\s*R::\w+,\s*"([a-z-]+)",(.*?)\}', f.read(), re.S)
    codes = [code for code, _ in rows]
    retryable = [code for code, rest in rows if re.search(r",\s*environment\s*$", rest)]
    if not codes:
        sys.exit(f"found no reason codes in {table}")
    text = rendered(page)
    failures = []
    for name, want, where in (("reason codes", codes, "JSON"), ("retryable reason codes", retryable, "EXIT STATUS")):
        body = squeeze("\n".join(section(text, where)))
        marker = "one of: " if where == "JSON" else "retryable reasons: "
        listed = re.search(re.escape(marker) + r"(.*?) or ([a-z-]+)\.", body)
        if not listed:
            failures.append(f"the page's {where} section has no list of {name} (“{marker}…, … or ….”)")
            continue
        in_page = [code.strip() for code in listed.group(1).split(",")] + [listed.group(2)]
        missing = [code for code in want if code not in in_page]
        extra = [code for code in in_page if code not in want]
        if missing:
            failures.append(f"{name} missing from the page: " + ", ".join(missing))
        if extra:
            failures.append(f"{name} in the page that the error table doesn't have: " + ", ".join(extra))
    if failures:
        print("\n".join(failures))
        print("\nThe lists are written by hand in docs/man/tovoextract-cli.1.in, in the table's order;"
              " a reason is retryable where its row says environment.")
        sys.exit(1)
    print(f"the page names all {len(codes)} reason codes and the {len(retryable)} retryable ones")


def check_render(pages):
    need_man()
    failures = []
    for page in pages:
        # As lintian runs it: any message from groff is a fault in the page.
        env = dict(os.environ, LC_ALL="C.UTF-8", MANROFFSEQ="", MANWIDTH="80")
        run = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", page],
                             capture_output=True, text=True, env=env)
        if run.returncode != 0 or run.stderr.strip():
            failures.append(f"{page}: man says: {run.stderr.strip() or run.returncode}")
        if shutil.which("lexgrog"):
            whatis = subprocess.run(["lexgrog", page], capture_output=True, text=True)
            if whatis.returncode != 0:
                failures.append(f"{page}: whatis can't read its NAME: {whatis.stdout.strip()}")
        # An 80-column terminal shows the page with nothing running past the edge.
        for number, line in enumerate(rendered(page, 80).splitlines(), 1):
            if len(line) > 80:
                failures.append(f"{page}: line {number} is {len(line)} columns wide: {line.strip()}")
    if failures:
        print("\n".join(failures))
        sys.exit(1)
    print(f"{len(pages)} pages format cleanly")


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "render":
        check_render(sys.argv[2:])
    elif len(sys.argv) == 4 and sys.argv[1] == "options":
        check_options(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 4 and sys.argv[1] == "reasons":
        check_reasons(sys.argv[2], sys.argv[3])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
