#!/usr/bin/env python3
"""Fills in a manual page template: the version, the date and, taken from the
program's own --help, its synopsis and its list of options.

The options are read from --help rather than written a second time, so the
page follows every option the program gains, loses or renames, its
placeholders and its defaults, with no edit here. The rest of the page is
prose in the template.

Template lines that are exactly @SYNOPSIS@ or @OPTIONS@ are replaced by the
roff made from --help; @VERSION@ and @DATE@ are replaced anywhere.

--help may be laid out the way CLI11 does it ("-f,--format TEXT", headings
such as "Options:") or the GNU way ("-f, --format=FORMAT", long-only options
indented to line up, descriptions wrapped onto further lines). A heading is a
line at the left margin that ends in a colon; an entry is an indented line
that starts with "-"; its description follows two or more spaces and goes on
in the lines indented under it. Entries that don't start with "-" (CLI11's
"Positionals:") are left out: the synopsis and the prose name the operands.
"""

import argparse
import dataclasses
import re
import subprocess
import sys

# What CLI11 writes after an option's placeholder, separated by spaces that
# can be two wide, so they are not yet the description.
CLI11_ANNOTATION = re.compile(r"(REQUIRED|Needs:|Excludes:|\(Env:)")
NAME = re.compile(r"--?[A-Za-z0-9?][A-Za-z0-9_-]*")
METAVAR = re.compile(r"[A-Z][A-Z0-9_-]*")


class HelpError(Exception):
    pass


@dataclasses.dataclass
class Option:
    names: list
    placeholder: str = ""  # "" when the option takes no value
    joiner: str = " "  # how the value follows the name: " ", "=" or GNU's optional "[="
    description: str = ""
    extras: str = ""  # CLI11's default "[value]", REQUIRED and the like
    indent: int = 0
    description_column: int = -1  # -1 until known
    is_option: bool = True


@dataclasses.dataclass
class Section:
    title: str
    entries: list = dataclasses.field(default_factory=list)

    @property
    def options(self):
        return [entry for entry in self.entries if entry.is_option]


@dataclasses.dataclass
class Help:
    usage: list
    sections: list

    @property
    def options(self):
        return [option for section in self.sections for option in section.options]


def split_term(text):
    """The names and placeholder of an entry, and its description if on the same line."""
    parts = re.split(r"(\s{2,})", text, maxsplit=1)
    term_text = parts[0]
    rest = parts[2] if len(parts) == 3 else ""
    while rest and CLI11_ANNOTATION.match(rest):
        more = re.split(r"(\s{2,})", rest, maxsplit=1)
        term_text += " " + more[0]
        rest = more[2] if len(more) == 3 else ""
    column = len(text) - len(rest) if rest else -1
    return term_text.strip(), rest.strip(), column


def parse_term(term_text):
    """Option names, placeholder, how the value is joined, and the extras after them."""
    names, placeholder, joiner = [], "", " "
    rest = term_text
    while True:
        m = re.match(r"(" + NAME.pattern + r")(\[=([^\]\s]+)\]|=(\S+))?", rest)
        if not m:
            break
        names.append(m.group(1))
        if m.group(3):
            placeholder, joiner = m.group(3), "[="
        elif m.group(4):
            placeholder, joiner = m.group(4), "="
        rest = rest[m.end():]
        # GNU also writes "-o DIR, --output DIR".
        between = re.match(r"\s+(\S+),\s*(?=-)", rest)
        if between:
            placeholder = placeholder or between.group(1)
            rest = rest[between.end():]
            continue
        separator = re.match(r",\s*|\s+(?=-)", rest)
        if not separator:
            break
        rest = rest[separator.end():]
    if not names:
        raise HelpError(f"no option name in “{term_text}”")
    extras = []
    tokens = rest.split()
    if tokens and not tokens[0].startswith("[") and not CLI11_ANNOTATION.match(tokens[0]) and tokens[0] != "...":
        placeholder = placeholder or tokens.pop(0)
    for token in tokens:
        if token == placeholder:
            continue  # GNU's "-o DIR, --output DIR" names it twice
        if token == "..." and placeholder:
            placeholder += "..."
        else:
            extras.append(token)
    return names, placeholder, joiner, " ".join(extras)


def parse_help(text):
    usage, sections = [], []
    section, entry, in_usage = None, None, False
    for line in text.expandtabs().splitlines():
        if not line.strip():
            in_usage, entry = False, None
            continue
        stripped = line.lstrip()
        indent = len(line) - len(stripped)
        heading = re.match(r"(?i)usage:\s*(.*)", stripped)
        if heading and not usage and indent == 0:
            usage.append(heading.group(1).strip())
            in_usage = True
            continue
        if in_usage and indent > 0:
            usage.append(re.sub(r"^or:\s*", "", stripped).strip())
            continue
        in_usage = False
        if indent == 0:
            # A heading opens a list; other text at the margin is prose
            # (the description above, a footer below), not options.
            section = Section(line.strip()[:-1]) if line.rstrip().endswith(":") else None
            if section:
                sections.append(section)
            entry = None
            continue
        if section is None:
            continue
        if entry is not None and (
            (entry.description_column >= 0 and indent >= entry.description_column)
            or (entry.description_column < 0 and indent > entry.indent and not stripped.startswith("-"))
        ):
            if entry.description_column < 0:
                entry.description_column = indent
            entry.description = (entry.description + " " + stripped.strip()).strip()
            continue
        term_text, description, column = split_term(stripped)
        column = indent + column if column >= 0 else -1
        if stripped.startswith("-"):
            names, placeholder, joiner, extras = parse_term(term_text)
            entry = Option(names, placeholder, joiner, description, extras, indent, column)
        else:
            entry = Option([term_text], description=description, indent=indent, description_column=column,
                           is_option=False)
        section.entries.append(entry)
    for option in (o for s in sections for o in s.entries):
        default = re.search(r"\[([^\]]+)\]", option.extras)
        if default and "default" not in option.description.lower():
            option.description += f" (default {default.group(1)})"
        leftover = re.sub(r"\[[^\]]+\]", "", option.extras).strip()
        if leftover:
            option.description += f" ({leftover})"
    if not usage:
        raise HelpError("--help has no “Usage:” line")
    if not any(s.options for s in sections):
        raise HelpError("--help lists no options under a heading such as “Options:”")
    for option in (o for s in sections for o in s.options):
        if not option.description:
            raise HelpError(f"{', '.join(option.names)} has no description in --help")
    return Help(usage, sections)


def escape(text):
    return text.replace("\\", "\\e")


def line_start(text):
    # A line that starts with a dot or an apostrophe would be read as a request.
    return "\\&" + text if text[:1] in (".", "'") else text


def option_name(name):
    # \% keeps groff from hyphenating a name that is meant to be typed.
    return "\\fB\\%" + escape(name).replace("-", "\\-") + "\\fR"


def placeholder_roff(placeholder):
    dots = placeholder.endswith("...")
    word = placeholder[:-3] if dots else placeholder
    if METAVAR.fullmatch(word):
        text = "\\fI" + escape(word) + "\\fR"
    else:
        text = escape(word).replace("-", "\\-")
    return text + ("..." if dots else "")


def prose(text, names):
    """Description text with the program's own option names in bold."""
    if not names:
        return line_start(escape(text))
    pattern = re.compile(r"(?<![\w-])(" + "|".join(re.escape(n) for n in sorted(names, key=len, reverse=True))
                         + r")(?![\w-])")
    pieces, last = [], 0
    for m in pattern.finditer(text):
        pieces.append(escape(text[last:m.start()]))
        pieces.append(option_name(m.group(1)))
        last = m.end()
    pieces.append(escape(text[last:]))
    return line_start("".join(pieces))


def render_options(help_):
    names = {name for option in help_.options for name in option.names}
    out = []
    sections = [s for s in help_.sections if s.options]
    for section in sections:
        if len(sections) > 1:
            out.append(f".SS {line_start(escape(section.title))}")
        for option in section.options:
            term = ", ".join(option_name(n) for n in option.names)
            if option.placeholder:
                value = placeholder_roff(option.placeholder)
                term += "[=" + value + "]" if option.joiner == "[=" else option.joiner + value
            out.append(".TP")
            out.append(line_start(term))
            out.append(prose(option.description, names))
    return "\n".join(out)


def render_synopsis(help_, program):
    names = {name for option in help_.options for name in option.names}
    out = []
    for i, usage in enumerate(help_.usage):
        if i:
            out.append(".br")
        words = usage.split()
        if words and words[0] == program:
            out.append(".B " + escape(program).replace("-", "\\-"))
            words = words[1:]
        pieces = []
        for word in words:
            # Split off brackets and dots so a word like "[FILE...]" keeps them roman.
            m = re.fullmatch(r"([\[\(]*)(.*?)((?:\.\.\.)?[\]\)]*(?:\.\.\.)?)", word)
            lead, core, tail = m.groups()
            valued = re.fullmatch("(" + NAME.pattern + r")(\[?=)(.+)", core)
            if valued:
                core = option_name(valued.group(1)) + valued.group(2) + placeholder_roff(valued.group(3))
            elif core in names or NAME.fullmatch(core):
                core = option_name(core)
            elif METAVAR.fullmatch(core):
                core = "\\fI" + escape(core) + "\\fR"
            else:
                core = escape(core)
            pieces.append(lead + core + tail)
        if pieces:
            out.append(line_start(" ".join(pieces)))
    return "\n".join(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("template")
    parser.add_argument("output")
    parser.add_argument("--version", required=True)
    parser.add_argument("--date", required=True)
    parser.add_argument("--help-from", metavar="PROGRAM", help="program whose --help gives the options")
    args = parser.parse_args()

    with open(args.template, encoding="utf-8") as f:
        template = f.read()
    help_ = None
    if args.help_from:
        run = subprocess.run([args.help_from, "--help"], capture_output=True, text=True)
        if run.returncode != 0:
            sys.exit(f"manpage.py: {args.help_from} --help exited with {run.returncode}: {run.stderr.strip()}")
        try:
            help_ = parse_help(run.stdout)
        except HelpError as error:
            sys.exit(f"manpage.py: {args.help_from}: {error}")
    program = args.help_from.rsplit("/", 1)[-1] if args.help_from else ""

    lines = []
    for line in template.splitlines():
        if line.strip() in ("@OPTIONS@", "@SYNOPSIS@"):
            if help_ is None:
                sys.exit(f"manpage.py: {args.template} has {line.strip()} but no --help-from was given")
            lines.append(render_options(help_) if line.strip() == "@OPTIONS@" else render_synopsis(help_, program))
        else:
            lines.append(line.replace("@VERSION@", args.version).replace("@DATE@", args.date))
    with open(args.output, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
