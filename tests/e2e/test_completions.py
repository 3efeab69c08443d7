"""The shell completions, driven in the real bash, zsh and fish."""

import os
import shutil
import subprocess
import tempfile
import unittest

from harness import BUILD_DIR, PRODUCT_BIN, MAX_WAIT, require_binary, run
from test_manual import listed_options

COMPLETIONS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "contrib",
                           "completions")
STATUS_BIN = os.environ.get("ZENTOR_USAGE_STATUS_BIN") or os.path.join(
    BUILD_DIR, "zentor-usage-status")
TOP_BIN = os.environ.get("ZENTOR_USAGE_TOP_BIN") or os.path.join(
    os.path.dirname(STATUS_BIN), "zentor-usage-top")
BASH_COMPLETION = "/usr/share/bash-completion/bash_completion"

FORMS = {"plain", "tmux", "swiftbar", "json", "waybar", "i3blocks", "polybar", "none"}

# Types each line in one interactive zsh on a terminal, presses Tab and
# records every match offered in OUT.N, then clears the line.
ZSH_DRIVER = r"""
dir=$1 out=$2; shift 2
zmodload zsh/zpty
zpty z zsh -f -i
zpty -w z "PS1=''; fpath=($dir \$fpath); autoload -Uz compinit; compinit -u -D"
# Records what each compadd offers; with -O, -A or -D it only tests matches.
zpty -w z 'compadd() { (( ${@[(I)-[OAD]]} )) || { local -a m; builtin compadd -O m "$@"; print -rl -- $m >> $out }; builtin compadd "$@" }'
zpty -w z "zstyle ':completion:*' menu no; LISTMAX=100000"
n=0
for line; do
  n=$((n + 1))
  zpty -w z "out=$out.$n"
  zpty -wn z "$line"$'\t'
  # Typed ahead, the next line would cut the completion short: it waits
  # for the first match.
  for i in {1..%d}; do [[ -e $out.$n ]] && break; sleep 0.02; done
  zpty -w z $'\x15'
done
zpty -w z "print -r -- done > $out.done"
for i in {1..%d}; do [[ -e $out.done ]] && break; sleep 0.02; done
zpty -d z
"""


def program_path(name):
    return {"zentor-usage": PRODUCT_BIN, "zentor-usage-status": STATUS_BIN,
            "zentor-usage-top": TOP_BIN}[name]


def names(out):
    """The candidates of a shell's output, one a line (fish adds a tab and a
    description), each cut to its last part."""
    return {os.path.basename(c.split("\t")[0].rstrip("/")) for c in out.splitlines() if c}


class Completions(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        for shell in ("bash", "zsh", "fish"):
            if not shutil.which(shell):
                raise AssertionError("%s is needed (scripts/dev.sh installs it)" % shell)
        if not os.path.exists(BASH_COMPLETION):
            raise AssertionError("bash-completion is needed")
        # The shells complete the programs found on PATH: the ones built.
        cls.bin_dir = tempfile.mkdtemp(prefix="zentor-completions-")
        for name in ("zentor-usage", "zentor-usage-status", "zentor-usage-top"):
            link = os.path.join(cls.bin_dir, name)
            if os.path.exists(program_path(name)):
                os.symlink(os.path.abspath(program_path(name)), link)
            else:  # zentor-usage-top is not built in this tree: a stand-in
                with open(link, "w") as f:
                    f.write("#!/bin/sh\n")
                os.chmod(link, 0o755)
        # A directory and a file beginning alike, for the names.
        cls.files = os.path.join(cls.bin_dir, "files")
        os.makedirs(os.path.join(cls.files, "sub"))
        open(os.path.join(cls.files, "script"), "w").close()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.bin_dir)

    def env(self):
        # zsh edits no line on a dumb terminal.
        return {"HOME": self.bin_dir, "PATH": self.bin_dir + ":/usr/bin:/bin", "TERM": "xterm",
                "LC_ALL": "C.UTF-8"}

    def shell(self, argv):
        r = subprocess.run(argv, env=self.env(), cwd=self.bin_dir, stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=30)
        self.assertEqual(r.returncode, 0, r)
        return r.stdout.decode()

    def complete(self, shell, lines):
        """What `shell` offers at the end of each line, names cut to their last part."""
        if shell == "zsh":
            return self.complete_in_zsh(lines)
        offered = []
        for line in lines:
            if shell == "bash":
                words = line.split(" ")
                script = ('source %s; source %s/zentor-usage; COMP_WORDS=(%s); COMP_CWORD=%d; '
                          'COMP_LINE=%s; COMP_POINT=${#COMP_LINE}; _zentor_usage; '
                          'printf "%%s\\n" "${COMPREPLY[@]}"' %
                          (BASH_COMPLETION, COMPLETIONS, " ".join("'%s'" % w for w in words),
                           len(words) - 1, "'%s'" % line))
                out = self.shell(["bash", "-c", script])
            else:
                out = self.shell(["fish", "--no-config", "-c",
                                  "set -p fish_complete_path %s; complete -C '%s'" %
                                  (COMPLETIONS, line)])
            offered.append(names(out))
        return offered

    def complete_in_zsh(self, lines):
        with tempfile.TemporaryDirectory() as tmp:
            capture = os.path.join(tmp, "offered")
            driver = os.path.join(tmp, "driver.zsh")
            steps = int(MAX_WAIT / 0.02)
            with open(driver, "w") as f:
                f.write(ZSH_DRIVER % (steps, steps))
            self.shell(["zsh", "-f", driver, COMPLETIONS, capture] + list(lines))
            self.assertTrue(os.path.exists(capture + ".done"), "zsh did not finish")
            offered = []
            for n in range(1, len(lines) + 1):
                out = ""
                if os.path.exists("%s.%d" % (capture, n)):
                    with open("%s.%d" % (capture, n)) as f:
                        out = f.read()
                offered.append(names(out))
            return offered

    SHOW = {"used", "remaining", "binding", "used,binding", "remaining,binding"}

    def test_values_and_names(self):
        cases = [
            ("zentor-usage-status -format ", FORMS),
            ("zentor-usage-status -pace -format ", FORMS),
            ("zentor-usage-status -history -format ",
             {"csv", "json", "svg", "heatmap", "accuracy", "accuracy-json"}),
            ("zentor-usage-status -show ", self.SHOW),
            ("zentor-usage-top -show ", self.SHOW),
            ("zentor-usage-status -days ", {"1", "7", "30", "90", "400"}),
            ("zentor-usage-status -wait -wait-below ", {"50", "80", "90", "100"}),
            # Only directories for the cache, any file for a program.
            ("zentor-usage-status -cache-dir files/", {"sub"}),
            ("zentor-usage-status -program files/", {"sub", "script"}),
            ("zentor-usage-top -notify-command files/", {"sub", "script"}),
        ]
        for shell in ("bash", "zsh", "fish"):
            offered = self.complete(shell, [line for line, _ in cases])
            for (line, want), got in zip(cases, offered):
                with self.subTest(shell=shell, line=line):
                    self.assertEqual(got, want)

    def test_options_are_those_of_each_listing(self):
        for name in ("zentor-usage", "zentor-usage-status", "zentor-usage-top"):
            binary = program_path(name)
            if not os.path.exists(binary):
                continue  # zentor-usage-top is not built in this tree
            r = run(binary, ["-h"], {"HOME": "/nonexistent", "PATH": "/usr/bin:/bin"})
            listed = {"-" + o for o in listed_options((r.stdout or r.stderr).decode())} | {"-h"}
            for shell in ("bash", "zsh", "fish"):
                with self.subTest(shell=shell, program=name):
                    self.assertEqual(self.complete(shell, [name + " -"])[0], listed)


if __name__ == "__main__":
    unittest.main()
