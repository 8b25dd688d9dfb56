#!/usr/bin/python3
"""End-to-end test of the TAVIK 60 standalone application: a real window under Xvfb, JACK's dummy
driver as the audio device, a person's clicks and typing through xdotool, the settings file across
a restart, the Options menu, screenshots and the start-up time.

Usage: standalone_test.py --app <standalone binary> --render <TavikOfflineRender> --output-dir <dir>"""

import argparse
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import traceback
from pathlib import Path

import numpy as np

from harness import (APP_NAME, PERIOD, SAMPLE_RATE, App, AudioProbe, Failure, Processes, Screen, check,
                     decode_juce_base64, parse_state_block, read_settings, start_jack, start_xvfb,
                     wait_for, write_device_settings)

DEFAULTS = {"input": 30.0, "inputR": 30.0, "output": 0.0, "outputR": 0.0, "polarity": 0.0,
            "polarityR": 0.0, "micMode": 0.0, "micModeR": 0.0, "stereoLink": 1.0, "noise": 0.0}

# Design bounds (x, y, w, h) of the stereo panel's controls that the test clicks.
INPUT_KNOB_1 = (70, 130, 150, 176)
OUTPUT_KNOB_1 = (250, 130, 150, 176)
LINK = (494, 25, 112, 32)
PHASE_1 = (97, 326, 96, 84)
BOOST_MIC_2 = (913, 326, 96, 84)
SIZE = (802, 532, 108, 28)

FULL_SIZE, COMPACT_SIZE = (1100, 600), (825, 450)
MONO_SIZES = ((620, 540), (465, 405))
MENU_SAVE, MENU_LOAD, MENU_RESET = 1, 2, 3


def test_signal():
    """Stereo test material in whole periods: silence first, so that everything the previous
    signal left in the processor has died away, then different tones left and right, then room
    for the latency."""
    time_axis = np.arange(24 * PERIOD) / SAMPLE_RATE
    left = 0.3 * np.sin(2 * np.pi * 220 * time_axis) + 0.15 * np.sin(2 * np.pi * 2900 * time_axis)
    right = 0.2 * np.sin(2 * np.pi * 330 * time_axis + 1.0) + 0.05 * np.random.default_rng(7).standard_normal(len(time_axis))
    silence = np.zeros((10 * PERIOD, 2))
    return np.concatenate([silence, np.column_stack([left, right]), silence[:4 * PERIOD]]).astype(np.float32)


class Sound:
    """Compares what the application plays with what the processor computes offline."""

    def __init__(self, probe, render_tool, work_dir):
        self.probe = probe
        self.render_tool = render_tool
        self.work_dir = Path(work_dir)
        self.signal = test_signal()
        self.onset = int(np.argmax(np.abs(self.signal).max(axis=1) > 0))
        self.rendered = {}
        self.total_xruns = 0
        self.captures = 0

    def render(self, settings):
        key = tuple(sorted(settings.items()))
        if key not in self.rendered:
            source, result = self.work_dir / "signal.f32", self.work_dir / "rendered.f32"
            self.signal.tofile(source)
            subprocess.run([str(self.render_tool), str(source), str(result)]
                           + [f"{name}={value}" for name, value in key], check=True, timeout=60)
            self.rendered[key] = np.fromfile(result, np.float32).reshape(-1, 2)
        return self.rendered[key]

    def record(self):
        recording, xruns = self.probe.play_and_record(self.signal)
        self.total_xruns += xruns
        self.captures += 1
        check(np.isfinite(recording).all(), "the application played non-finite samples")
        heard = np.abs(recording).max(axis=1) > 1e-4
        latency = int(np.argmax(heard)) - self.onset if heard.any() else None
        return recording, latency

    def mismatch(self, recording, latency, expected):
        """Why the recording is not the expected output one period late, or None if it is."""
        if latency is None:
            return "the application played only silence"
        if latency != PERIOD:
            return f"the sound came {latency} samples late, not one period ({PERIOD})"
        # From the signal's onset on: before it, the previous signal's last traces may still decay.
        error = np.abs(recording[self.onset + latency:] - expected[self.onset:-latency]).max(axis=0)
        if error.max() > 1e-6:
            return f"largest difference from the offline processor: {error[0]:.3g} left, {error[1]:.3g} right"
        return None

    def expect(self, changes, what, timeout=10.0):
        """Polls until the application sounds like the processor with these parameter changes."""
        settings = dict(DEFAULTS, **changes)
        expected = self.render(settings)
        deadline = time.monotonic() + timeout
        while True:
            reason = self.mismatch(*self.record(), expected)
            if reason is None:
                return
            if time.monotonic() > deadline:
                raise Failure(f"{what}: {reason} (settings {changes or 'defaults'})")

    def fitted_output_db(self, changes, channel):
        """The output level of one channel, read from how loud it plays compared with 0 dB."""
        expected = self.render(dict(DEFAULTS, **changes))[:-PERIOD, channel]
        recording, latency = self.record()
        if latency != PERIOD:
            return None
        heard = recording[latency:, channel]
        ratio = float(np.dot(heard, expected) / np.dot(expected, expected))
        return round(20 * np.log10(abs(ratio)), 1) if ratio != 0 else -60.0


def check_state(block, expected_values, expected_compact, where):
    attributes, values = parse_state_block(block)
    check(sorted(values) == sorted(DEFAULTS), f"{where} holds the parameters {sorted(values)}")
    for name, value in expected_values.items():
        check(abs(values[name] - value) < 1e-6, f"{where} has {name} = {values[name]}, not {value}")
    check(attributes.get("uiCompact") == expected_compact,
          f"{where} has uiCompact = {attributes.get('uiCompact')}, not {expected_compact}")


def check_saved_state(home, expected_values, expected_compact):
    settings = read_settings(home)
    check("filterState" in settings, "the settings file holds no filterState after the close button")
    block = decode_juce_base64(settings["filterState"])
    check_state(block, expected_values, expected_compact, "the settings file's filterState")
    return block


def panel_pixels(screen, app):
    x, y = app.window.editor_origin()
    width, height = app.window.editor_size()
    return screen.grab(x, y, width, height)


def same_picture(first, second):
    """Equal but for the last bit of rounding that painting only a changed part can leave."""
    return first.shape == second.shape and np.abs(first.astype(int) - second).max() <= 2


#==============================================================================
class EndToEndTest:
    def __init__(self, args, work_dir, processes):
        self.args = args
        self.work_dir = Path(work_dir)
        self.processes = processes
        self.output_dir = Path(args.output_dir)
        self.output_dir.mkdir(parents=True, exist_ok=True)
        self.server_name = f"tavik-e2e-{os.getpid()}"
        self.display = start_xvfb(processes)
        start_jack(processes, self.server_name)
        self.screen = Screen(self.display)
        self.probe = AudioProbe(self.server_name)
        self.sound = Sound(self.probe, args.render, self.work_dir)
        self.home = self.new_home("home")
        self.mono_starts = 0

    def new_home(self, name):
        home = self.work_dir / name
        write_device_settings(home)
        return home

    def launch(self, expected_size, what):
        """Starts the application with the test's HOME and connects the probe to it.

        JUCE's JACK device counts only the ports whose connections it already sees; on a busy
        machine it can open with one channel, and the processor and its editor then start in
        mono. Such a start is ended and retried."""
        for _ in range(3):
            self.probe.wait_until_gone(APP_NAME)
            app = App(self.processes, self.args.app, self.home, self.display, self.server_name)
            app.find_window()
            if app.wait_for_editor_size(what, expected_size, *MONO_SIZES) == expected_size:
                self.probe.connect(APP_NAME)
                return app
            self.mono_starts += 1
            app.stop()
        raise Failure(f"{what}: the application started in mono three times")

    def first_session(self):
        """A person's hand on the panel, checked by ear; then the close button."""
        app = self.launch(FULL_SIZE, "a new application")
        self.sound.expect({}, "defaults")
        self.reference_origin = app.window.editor_origin()
        self.reference_frame = panel_pixels(self.screen, app)

        app.window.type_into_knob(INPUT_KNOB_1, "50")
        settings = {"input": 50.0}
        self.sound.expect(settings, "channel 1's input typed as 50 with the link on")

        app.window.click_design(LINK)
        settings.update(inputR=50.0, stereoLink=0.0)
        self.sound.expect(settings, "LINK clicked off: channel 2 keeps channel 1's settings")

        app.window.type_into_knob(INPUT_KNOB_1, "20")
        settings.update(input=20.0)
        self.sound.expect(settings, "channel 1's input typed as 20 with the link off")

        app.window.drag_vertically(OUTPUT_KNOB_1, -40)
        level = wait_for(lambda: self.settled_output_level(settings), 10, "channel 1's output to settle after a drag")
        check(-60.0 <= level < -1.0, f"dragging channel 1's output knob down set {level} dB")
        settings.update(output=level)
        self.sound.expect(settings, f"channel 1's output dragged to {level} dB")

        app.window.screenshot(self.output_dir / "e2e-stereo-full.png")
        app.window.click_design(SIZE)
        app.wait_for_editor_size("the size button", COMPACT_SIZE)

        app.window.click_design(PHASE_1)
        settings.update(polarity=1.0)
        self.sound.expect(settings, "channel 1's PHASE switch clicked on at 75 %")
        app.window.click_design(BOOST_MIC_2)
        settings.update(micModeR=1.0)
        self.sound.expect(settings, "channel 2's BOOST / MIC switch clicked on at 75 %")

        app.window.screenshot(self.output_dir / "e2e-stereo-compact.png")
        compact_frame = panel_pixels(self.screen, app)
        app.close_by_button()
        saved_state = check_saved_state(self.home, settings, "1")
        return settings, saved_state, compact_frame

    def settled_output_level(self, settings):
        first = self.sound.fitted_output_db(settings, 0)
        return first if first is not None and self.sound.fitted_output_db(settings, 0) == first else None

    def second_session(self, settings, saved_state, compact_frame):
        """The restart, then the Options menu's save, load and reset."""
        app = self.launch(COMPACT_SIZE, "a restart after choosing 75 %")
        wait_for(lambda: same_picture(panel_pixels(self.screen, app), compact_frame), 10,
                 "the restarted panel to look as it did before the close button")
        self.sound.expect(settings, "the restarted application")

        state_file = self.work_dir / "saved.tavikstate"
        app.choose_menu_item(MENU_SAVE)
        app.use_file_dialog("Save current state", state_file)
        wait_for(state_file.exists, 10, "'Save current state...' to write its file")
        check(state_file.read_bytes() == saved_state,
              "the state file of 'Save current state...' differs from the state restored at start-up")

        app.window.click_design(PHASE_1)
        self.sound.expect(dict(settings, polarity=0.0), "channel 1's PHASE switch clicked off")
        app.choose_menu_item(MENU_LOAD)
        app.use_file_dialog("Load a saved state", state_file)
        self.sound.expect(settings, "'Load a saved state...' while audio runs")

        app.choose_menu_item(MENU_RESET)
        app.wait_for_editor_size("'Reset to default state'", FULL_SIZE)
        self.sound.expect({}, "'Reset to default state'")
        app.close_by_button()
        check_saved_state(self.home, DEFAULTS, None)

    def start_up_times(self, runs=5):
        """Seconds from starting the process to the first frame that shows the whole panel."""
        panel_shown = lambda: same_picture(self.screen.grab(*self.reference_origin, *FULL_SIZE),
                                           self.reference_frame)
        times = []
        while len(times) < runs:
            check(self.mono_starts < 5, "the application started in mono five times")
            wait_for(lambda: not panel_shown(), 10, "the last run's window to vanish")
            self.probe.wait_until_gone(APP_NAME)
            started = time.monotonic()
            app = App(self.processes, self.args.app, self.new_home(f"start-up-{len(times)}"),
                      self.display, self.server_name)
            try:
                wait_for(panel_shown, 5, "the first frame of the panel", interval=0.002)
                times.append(time.monotonic() - started)
            except Failure:
                app.find_window()
                if app.wait_for_editor_size("a start-up", FULL_SIZE, *MONO_SIZES) == FULL_SIZE:
                    raise
                self.mono_starts += 1
            app.stop()
        return times

    def run(self):
        self.second_session(*self.first_session())
        times = self.start_up_times()
        print(f"start-up to first painted frame: median {statistics.median(times):.3f} s "
              f"(runs: {', '.join(f'{t:.3f}' for t in times)})")
        print(f"audio: {self.sound.captures} captures compared with the offline processor, "
              f"{self.sound.total_xruns} xruns reported by JACK")
        if self.mono_starts:
            print(f"{self.mono_starts} start(s) came up in mono, as JUCE's JACK device saw its connections late")

    def save_failure_screenshot(self):
        path = self.output_dir / "e2e-failure.png"
        result = subprocess.run(["import", "-window", "root", str(path)], env=dict(os.environ, DISPLAY=self.display),
                                capture_output=True, timeout=20)
        if result.returncode == 0:
            print(f"the screen at the failure: {path}", file=sys.stderr)

    def close(self):
        self.probe.close()
        self.screen.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--app", required=True)
    parser.add_argument("--render", required=True)
    parser.add_argument("--output-dir", required=True)
    args = parser.parse_args()

    # A timeout's SIGTERM still ends every process this test started.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("FAILED: terminated"))

    with tempfile.TemporaryDirectory(prefix="tavik-e2e-") as work_dir:
        processes = Processes(work_dir)
        test = None
        try:
            test = EndToEndTest(args, work_dir, processes)
            test.run()
        except Exception as error:
            print("FAILED: " + (str(error) if isinstance(error, Failure) else traceback.format_exc()),
                  file=sys.stderr)
            for name in ("app", "jackd", "xvfb"):
                print(f"--- last lines of {name}'s log ---\n{processes.log_tail(name)}", file=sys.stderr)
            if test is not None:
                test.save_failure_screenshot()
            return 1
        finally:
            try:
                if test is not None:
                    test.close()
            finally:
                processes.stop_all()
    print("end-to-end test passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
