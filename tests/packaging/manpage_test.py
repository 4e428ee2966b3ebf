#!/usr/bin/env python3
"""How docs/man/manpage.py reads --help and writes roff: CLI11's layout as the
command line prints it today, the GNU layout it may move to, and the faults
that must stop the build instead of giving a page with options missing."""

import textwrap
import unittest

import manpage

CLI11_HELP = """\
Extracts the audio of MP4, MOV and M4V videos as M4A, WAV or AIFF files.
Usage: tovoextract-cli [OPTIONS] FILE...

Positionals:
  FILE TEXT ... REQUIRED      Videos to work on

Options:
  -h,--help                   Print this help message and exit
  --version                   Display program version information and exit
  -f,--format TEXT            Output format: m4a, wav or aiff (default m4a)
  -j,--jobs INT               Files converted at once (default 1)
  --threads INT               Threads for one file (default: every core, shared among --jobs; 1: one after another)
  --inspect                   Inspect only: print each video's duration and audio tracks
"""

# CLI11 with groups, a default it was given, a required option, a name too
# long for the column and a description of two lines.
CLI11_GROUPS_HELP = """\
Usage: tovoextract-cli [OPTIONS] [FILE...]

Positionals:
  FILE TEXT ...               Videos to work on

Output:
  -f,--format FORMAT [m4a]    Output format: m4a, wav or aiff
  -o,--output DIR REQUIRED    One folder for every output
  --an-option-with-a-long-name N
                              Said on the next line
  --json-lines Excludes: --json
                              One JSON object per file,
                              as each one finishes

Input:
  --files-from FILE           Read the videos' names from FILE
"""

GNU_HELP = """\
Usage: tovoextract-cli [OPTION]... FILE...
  or:  tovoextract-cli [OPTION]... --files-from=FILE
Extracts the audio of MP4, MOV and M4V videos as M4A, WAV or AIFF files.

Options:
  -f, --format=FORMAT   output format: m4a, wav or aiff (default m4a)
  -r, --rate=HZ         sample rate for WAV and AIFF, 8000 to 192000
                          (default 44100)
  -o DIR, --output DIR  one folder for every output
      --threads[=N]     threads for one file
      --skip-existing   leave a video whose output name is taken
      --files-from=FILE  read the videos' names from FILE
  -0, --null            names in --files-from end with NUL, not a newline

Exit status: 0 every file saved, 1 one failed, 2 usage, 143 terminated.
"""


def options(help_text):
    return [(o.names, o.placeholder, o.joiner, o.description) for o in manpage.parse_help(help_text).options]


class ParseHelp(unittest.TestCase):
    def test_option_tables(self):
        cases = [
            ("CLI11 today", CLI11_HELP, [
                (["-h", "--help"], "", " ", "Print this help message and exit"),
                (["--version"], "", " ", "Display program version information and exit"),
                (["-f", "--format"], "TEXT", " ", "Output format: m4a, wav or aiff (default m4a)"),
                (["-j", "--jobs"], "INT", " ", "Files converted at once (default 1)"),
                (["--threads"], "INT", " ",
                 "Threads for one file (default: every core, shared among --jobs; 1: one after another)"),
                (["--inspect"], "", " ", "Inspect only: print each video's duration and audio tracks"),
            ]),
            ("CLI11 with groups", CLI11_GROUPS_HELP, [
                (["-f", "--format"], "FORMAT", " ", "Output format: m4a, wav or aiff (default m4a)"),
                (["-o", "--output"], "DIR", " ", "One folder for every output (REQUIRED)"),
                (["--an-option-with-a-long-name"], "N", " ", "Said on the next line"),
                (["--json-lines"], "", " ", "One JSON object per file, as each one finishes (Excludes: --json)"),
                (["--files-from"], "FILE", " ", "Read the videos' names from FILE"),
            ]),
            ("GNU", GNU_HELP, [
                (["-f", "--format"], "FORMAT", "=", "output format: m4a, wav or aiff (default m4a)"),
                (["-r", "--rate"], "HZ", "=", "sample rate for WAV and AIFF, 8000 to 192000 (default 44100)"),
                (["-o", "--output"], "DIR", " ", "one folder for every output"),
                (["--threads"], "N", "[=", "threads for one file"),
                (["--skip-existing"], "", " ", "leave a video whose output name is taken"),
                (["--files-from"], "FILE", "=", "read the videos' names from FILE"),
                (["-0", "--null"], "", " ", "names in --files-from end with NUL, not a newline"),
            ]),
        ]
        for name, help_text, expected in cases:
            with self.subTest(name):
                self.assertEqual(options(help_text), expected)

    def test_usage_lines(self):
        cases = [
            ("CLI11", CLI11_HELP, ["tovoextract-cli [OPTIONS] FILE..."]),
            ("GNU", GNU_HELP, ["tovoextract-cli [OPTION]... FILE...", "tovoextract-cli [OPTION]... --files-from=FILE"]),
        ]
        for name, help_text, expected in cases:
            with self.subTest(name):
                self.assertEqual(manpage.parse_help(help_text).usage, expected)

    def test_faults_stop_the_build(self):
        cases = [
            ("no usage", "Options:\n  --json    One document\n"),
            ("no options", "Usage: tovoextract-cli FILE...\n\nOptions:\n"),
            ("an option without a description", "Usage: x\n\nOptions:\n  --json\n  --quiet   Show nothing\n"),
        ]
        for name, help_text in cases:
            with self.subTest(name), self.assertRaises(manpage.HelpError):
                manpage.parse_help(help_text)


class Roff(unittest.TestCase):
    def test_options_become_tagged_paragraphs(self):
        roff = manpage.render_options(manpage.parse_help(GNU_HELP))
        expected = textwrap.dedent(r"""
            .TP
            \fB\%\-f\fR, \fB\%\-\-format\fR=\fIFORMAT\fR
            output format: m4a, wav or aiff (default m4a)
            """).strip()
        self.assertIn(expected, roff)
        self.assertIn(r"\fB\%\-\-threads\fR[=\fIN\fR]", roff)
        self.assertIn(r"\fB\%\-0\fR, \fB\%\-\-null\fR" + "\n" + r"names in \fB\%\-\-files\-from\fR end", roff)

    def test_groups_become_subsections(self):
        roff = manpage.render_options(manpage.parse_help(CLI11_GROUPS_HELP))
        self.assertIn(".SS Output\n.TP", roff)
        self.assertIn(".SS Input\n.TP", roff)
        self.assertNotIn(".SS", manpage.render_options(manpage.parse_help(CLI11_HELP)))

    def test_text_that_roff_would_misread(self):
        cases = [
            ("backslash", r"a C:\path", r"a C:\epath"),
            ("leading dot", ".m4a files only", r"\&.m4a files only"),
            ("leading apostrophe", "'quoted' name", r"\&'quoted' name"),
            ("a known option", "shared among --jobs", r"shared among \fB\%\-\-jobs\fR"),
            ("a negative number", "centre at -3 dB", "centre at -3 dB"),
        ]
        for name, text, expected in cases:
            with self.subTest(name):
                self.assertEqual(manpage.prose(text, {"--jobs"}), expected)

    def test_synopsis(self):
        roff = manpage.render_synopsis(manpage.parse_help(GNU_HELP), "tovoextract-cli")
        self.assertEqual(roff, "\n".join([
            r".B tovoextract\-cli",
            r"[\fIOPTION\fR]... \fIFILE\fR...",
            ".br",
            r".B tovoextract\-cli",
            r"[\fIOPTION\fR]... \fB\%\-\-files\-from\fR=\fIFILE\fR",
        ]))


if __name__ == "__main__":
    unittest.main()
