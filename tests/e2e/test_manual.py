"""The manual pages: clean under mandoc's lint, and in step with the options
each program's own usage listing shows."""

import os
import re
import shutil
import subprocess
import unittest

from harness import BUILD_DIR, PRODUCT_BIN, require_binary, run

DOC_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "doc")

# name of the page, the binary it documents
PAGES = [
    ("zentor-usage.1", PRODUCT_BIN),
    ("zentor-usage-status.1", os.environ.get("ZENTOR_USAGE_STATUS_BIN") or
     os.path.join(BUILD_DIR, "zentor-usage-status")),
    ("zentor-usage-top.1", os.environ.get("ZENTOR_USAGE_TOP_BIN") or
     os.path.join(BUILD_DIR, "zentor-usage-top")),
]

# A page may point to manuals this machine lacks (security(1) is macOS's,
# and ours are not installed while the tests run); nothing else is let pass.
_MISSING_REFERENCE = re.compile(r": STYLE: referenced manual not found: Xr ")
_STALE_DATABASE = re.compile(r"^mandoc: outdated mandoc\.db lacks ")
# A page's date is in the future on a clock behind its author's (a zone to the
# west, a test run at another date); that says nothing about the page.
_FUTURE_DATE = re.compile(r": WARNING: date in the future, using it anyway: Dd ")


def page_source(name):
    with open(os.path.join(DOC_DIR, name), encoding="utf-8") as f:
        return f.read()


def section(source, title):
    """The lines of one `.Sh` section, without its heading."""
    lines = source.splitlines()
    start = lines.index(".Sh " + title) + 1
    end = next((i for i in range(start, len(lines)) if lines[i].startswith(".Sh ")), len(lines))
    return lines[start:end]


def documented_options(source):
    """Option name -> the text of its `.It Fl` item in OPTIONS, for the
    items that open a top-level entry (nested lists have no options)."""
    items = {}
    current = None
    for line in section(source, "OPTIONS"):
        m = re.match(r"^\.It Fl (\S+)", line)
        if m:
            current = m.group(1)
            items[current] = []
            for alias in re.findall(r" , Fl (\S+)", line):
                items[alias] = items[current]
        elif line.startswith(".It") or line == ".El":
            current = None
        elif current is not None:
            items[current].append(line)
    return {k: "\n".join(v) for k, v in items.items()}


def listed_options(listing):
    """Option name -> (kind word or "", default text or None) from a usage
    listing in the option parser's layout."""
    options = {}
    lines = listing.splitlines()
    for i, line in enumerate(lines):
        m = re.match(r"^  -(\S+)(?: (\S+))?$", line)
        if not m:
            continue
        usage = lines[i + 1] if i + 1 < len(lines) else ""
        d = re.search(r"\(default \"?([^\")]*)\"?\)$", usage)
        options[m.group(1)] = (m.group(2) or "", d.group(1) if d else None)
    return options


class Lint(unittest.TestCase):

    def test_pages_pass_mandoc_lint(self):
        mandoc = shutil.which("mandoc")
        if mandoc is None:
            self.fail("mandoc is not installed")
        for name, _ in PAGES:
            with self.subTest(page=name):
                p = subprocess.run([mandoc, "-Tlint", "-Wall", os.path.join(DOC_DIR, name)],
                                   stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                   timeout=60)
                lines = (p.stdout + p.stderr).splitlines()
                messages = [l for l in lines
                            if l and not _MISSING_REFERENCE.search(l)
                            and not _STALE_DATABASE.search(l) and not _FUTURE_DATE.search(l)]
                self.assertEqual(messages, [], "mandoc -Tlint -Wall on " + name)
                # 1: style notes only; 2: the date's warning as well
                future = any(_FUTURE_DATE.search(l) for l in lines)
                self.assertIn(p.returncode, (0, 1, 2) if future else (0, 1), p)

    def test_pages_have_the_sections_a_reader_looks_for(self):
        for name, _ in PAGES:
            source = page_source(name)
            for title in ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "OUTPUT", "ENVIRONMENT",
                          "FILES", "EXIT STATUS", "EXAMPLES", "SECURITY", "SEE ALSO"):
                with self.subTest(page=name, section=title):
                    self.assertIn(".Sh " + title + "\n", source)


class OptionsMatchTheProgram(unittest.TestCase):

    def listing(self, binary):
        require_binary(binary)
        r = run(binary, ["-h"], {"HOME": "/nonexistent", "PATH": "/usr/bin:/bin"})
        self.assertEqual(r.rc, 0, r)
        # zentor-usage lists its options on standard error, the companion on
        # standard output.
        text = (r.stdout or r.stderr).decode("utf-8")
        self.assertTrue(text.startswith("Usage"), r)
        return listed_options(text)

    def test_every_listed_option_is_documented_with_its_default(self):
        for name, binary in PAGES:
            with self.subTest(page=name):
                listed = self.listing(binary)
                self.assertTrue(listed, "no options parsed from the usage listing")
                source = page_source(name)
                documented = documented_options(source)
                synopsis = "\n".join(section(source, "SYNOPSIS"))
                for option, (kind, default) in sorted(listed.items()):
                    self.assertIn(option, documented, "%s: -%s not in OPTIONS" % (name, option))
                    self.assertIn("Fl " + option, synopsis, "%s: -%s not in SYNOPSIS" %
                                  (name, option))
                    if kind and default:
                        self.assertIn(default, documented[option],
                                      "%s: -%s does not give its default %s" %
                                      (name, option, default))
                extra = set(documented) - set(listed) - {"h", "help"}
                self.assertEqual(extra, set(), "%s documents options the program lacks" % name)


if __name__ == "__main__":
    unittest.main()
