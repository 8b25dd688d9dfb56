#!/usr/bin/python3
"""Drives scripts/setup.sh through its install branch with stand-ins for the package tools: a
dpkg-query that knows no package (or every package), an apt-get and a sudo that record their
calls, and an id that reports the user id chosen by each case. Nothing is installed."""

import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

SETUP = Path(__file__).resolve().parents[2] / "scripts" / "setup.sh"

RECORDER = """#!/bin/bash
{{ printf '%s' "{name}"; printf '\\x1f%s' "$@"; printf '\\x1fDEBIAN_FRONTEND=%s\\n' "${{DEBIAN_FRONTEND-}}"; }} >> "$CALLS"
{action}
"""

STAND_INS = {
    "dpkg-query": 'if [ "$FAKE_INSTALLED" = 1 ]; then printf "install ok installed"; else echo "no packages found" >&2; exit 1; fi',
    "apt-get": "exit 0",
    "sudo": 'exec "$@"',
    "id": '[ "$1" = -u ] && echo "$FAKE_UID"',
}


class SetupScript(unittest.TestCase):
    def run_setup(self, uid, with_sudo=True, installed=False):
        """Runs a copy of setup.sh that sits in a folder with spaces, started from another
        folder, with only the stand-ins and the few real tools it needs on PATH."""
        work = Path(tempfile.mkdtemp(prefix="setup test "))
        self.addCleanup(shutil.rmtree, work)
        tools = work / "tool stand-ins"
        tools.mkdir()

        for name, action in STAND_INS.items():
            if name == "sudo" and not with_sudo:
                continue
            path = tools / name
            path.write_text(RECORDER.format(name=name, action=action))
            path.chmod(0o755)

        for real in ("env", "grep"):
            (tools / real).symlink_to(shutil.which(real, path="/usr/bin:/bin"))

        script = work / "a copy with spaces" / "setup.sh"
        script.parent.mkdir()
        shutil.copy(SETUP, script)
        calls = work / "calls"
        calls.touch()

        environment = {"PATH": str(tools), "CALLS": str(calls), "FAKE_UID": str(uid),
                       "FAKE_INSTALLED": "1" if installed else "0"}
        result = subprocess.run(["/bin/bash", str(script)], cwd=work, env=environment,
                                capture_output=True, text=True, timeout=60)
        recorded = [line.split("\x1f") for line in calls.read_text().splitlines()]
        return result, recorded

    @staticmethod
    def calls_of(recorded, name):
        return [call[1:-1] for call in recorded if call[0] == name]

    def check_installs_everything(self, recorded):
        queried = [call[-1] for call in self.calls_of(recorded, "dpkg-query")]
        for package in ("juce-modules-source", "libgtest-dev", "libbenchmark-dev", "xvfb", "jackd2", "xz-utils"):
            self.assertIn(package, queried)

        apt = [call for call in recorded if call[0] == "apt-get"]
        self.assertEqual([call[1:-1] for call in apt],
                         [["update", "-qq"], ["install", "-y", "-qq", "--no-install-recommends"] + queried])
        for call in apt:
            self.assertEqual(call[-1], "DEBIAN_FRONTEND=noninteractive")

    def test_root_installs_with_apt_get_alone_even_without_sudo(self):
        for with_sudo in (False, True):
            with self.subTest(with_sudo=with_sudo):
                result, recorded = self.run_setup(uid=0, with_sudo=with_sudo)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.check_installs_everything(recorded)
                self.assertEqual(self.calls_of(recorded, "sudo"), [])

    def test_a_user_installs_through_sudo(self):
        result, recorded = self.run_setup(uid=1000)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.check_installs_everything(recorded)

        sudo = self.calls_of(recorded, "sudo")
        self.assertEqual(len(sudo), 2)
        for call in sudo:
            self.assertEqual(call[:3], ["env", "DEBIAN_FRONTEND=noninteractive", "apt-get"])

    def test_a_user_without_sudo_is_told_to_run_it_as_root(self):
        result, recorded = self.run_setup(uid=1000, with_sudo=False)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("run this script as root", result.stderr)
        self.assertIn("juce-modules-source", result.stderr)
        self.assertEqual(self.calls_of(recorded, "apt-get"), [])

    def test_nothing_is_installed_when_every_package_is_there(self):
        for uid in (0, 1000):
            with self.subTest(uid=uid):
                result, recorded = self.run_setup(uid=uid, installed=True)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(self.calls_of(recorded, "apt-get") + self.calls_of(recorded, "sudo"), [])
                self.assertTrue(self.calls_of(recorded, "dpkg-query"))


if __name__ == "__main__":
    unittest.main()
