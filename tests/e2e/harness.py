"""Drives the standalone application from outside, the way a person and an audio system meet it:
an X server (Xvfb), a JACK server with the dummy driver, the application's window through xdotool,
its settings file, and a JACK client that plays into the application and records what it plays."""

import contextlib
import ctypes
import os
import select
import subprocess
import threading
import time
import xml.etree.ElementTree as ElementTree
from pathlib import Path

import jack
import numpy as np

SAMPLE_RATE = 48000
PERIOD = 512
APP_NAME = "TAVIK 60"             # window title, JACK client name and settings file name
TITLE_BAR, BORDER = 26, 1         # JUCE's own window decoration around the editor
DESIGN_WIDTH = 1100               # the stereo panel's design width


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_for(condition, timeout, what, interval=0.02):
    """Polls condition until it gives something true; fails with a clear message at the deadline."""
    deadline = time.monotonic() + timeout
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() > deadline:
            raise Failure(f"gave up after {timeout} s waiting for {what}")
        time.sleep(interval)


class Processes:
    """Starts processes with their output in a log file and ends each one by its PID."""

    def __init__(self, log_dir):
        self.log_dir = Path(log_dir)
        self.running = {}   # process: seconds it may take to end after SIGTERM

    def start(self, name, args, env=None, pass_fds=(), seconds_to_end=5):
        log = open(self.log_dir / f"{name}.log", "ab")
        process = subprocess.Popen(args, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                   env=env, pass_fds=pass_fds)
        log.close()
        self.running[process] = seconds_to_end
        return process

    def stop(self, process):
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(self.running.get(process, 5))
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        self.running.pop(process, None)

    def stop_all(self):
        for process in reversed(list(self.running)):
            self.stop(process)

    def log_tail(self, name, lines=20):
        path = self.log_dir / f"{name}.log"
        return "\n".join(path.read_text(errors="replace").splitlines()[-lines:]) if path.exists() else ""


def start_xvfb(processes):
    """Starts Xvfb on a display number it picks itself; returns the DISPLAY value once it serves."""
    read_end, write_end = os.pipe()
    processes.start("xvfb", ["Xvfb", "-displayfd", str(write_end), "-noreset", "-nolisten", "tcp",
                             "-screen", "0", "1600x1000x24"], pass_fds=(write_end,))
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        check(select.select([pipe], [], [], 20)[0], "Xvfb did not report a display within 20 s")
        number = pipe.readline().strip()
    check(number.isdigit(), f"Xvfb reported no display number:\n{processes.log_tail('xvfb')}")
    return f":{number}"


def start_jack(processes, server_name):
    """Starts a JACK server with its own name and the dummy driver; returns once clients can join."""
    env = dict(os.environ, JACK_NO_AUDIO_RESERVATION="1")
    # A client that was killed keeps the server busy for up to 5 s before it can shut down cleanly.
    processes.start("jackd", ["jackd", "-n", server_name, "--no-realtime",
                              "-d", "dummy", "-r", str(SAMPLE_RATE), "-p", str(PERIOD)],
                    env=env, seconds_to_end=15)
    jack.set_error_function(lambda message: None)   # refused connections while polling are expected

    def try_connect():
        try:
            jack.Client("tavik-e2e-ping", servername=server_name, no_start_server=True).close()
            return True
        except jack.JackOpenError:
            return False

    wait_for(try_connect, 20, f"the JACK server '{server_name}' to accept clients", interval=0.1)
    jack.set_error_function()


#==============================================================================
def settings_path(home):
    return Path(home) / ".config" / f"{APP_NAME}.settings"


def write_device_settings(home):
    """The settings a user leaves after choosing the JACK device and unmuting the input."""
    path = settings_path(home)
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text('<?xml version="1.0" encoding="UTF-8"?>\n\n<PROPERTIES>\n'
                    '  <VALUE name="audioSetup">\n'
                    '    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" '
                    f'audioInputDeviceName="system" audioDeviceRate="{SAMPLE_RATE}.0"/>\n'
                    '  </VALUE>\n'
                    '  <VALUE name="shouldMuteInput" val="0"/>\n'
                    '</PROPERTIES>\n')


def read_settings(home):
    values = {}
    for value in ElementTree.parse(settings_path(home)).getroot().iter("VALUE"):
        child = next(iter(value), None)
        values[value.get("name")] = value.get("val") if child is None else child
    return values


JUCE_BASE64 = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"


def decode_juce_base64(text):
    """Inverse of juce::MemoryBlock::toBase64Encoding: '<size>.<6-bit groups, lowest bits first>'."""
    size, dot, body = text.partition(".")
    check(dot and size.isdigit(), f"not JUCE's size-prefixed base-64: {text[:40]!r}")
    bits = 0
    for index, char in enumerate(body):
        bits |= JUCE_BASE64.index(char) << (6 * index)
    return (bits & ((1 << (8 * int(size))) - 1)).to_bytes(int(size), "little")


def parse_state_block(block):
    """Reads the plug-in state block ("VC2!", length, XML, zero byte) into (root attributes, values)."""
    check(block[:4] == b"VC2!", f"the state block starts with {block[:4]!r}, not VC2!")
    length = int.from_bytes(block[4:8], "little")
    check(len(block) == length + 9 and block[-1] == 0, "the state block's length field does not fit")
    root = ElementTree.fromstring(block[8:8 + length])
    check(root.tag == "PARAMETERS", f"the state's root element is {root.tag}")
    return dict(root.attrib), {param.get("id"): float(param.get("value")) for param in root.iter("PARAM")}


#==============================================================================
class Screen:
    """Reads pixels straight from the X server, fast enough to catch a window's first frame."""

    class XImage(ctypes.Structure):
        _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                    ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                    ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                    ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                    ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]

    def __init__(self, display):
        self.x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XGetImage.restype = ctypes.POINTER(Screen.XImage)
        self.x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 2 \
            + [ctypes.c_uint] * 2 + [ctypes.c_ulong, ctypes.c_int]
        self.x11.XDestroyImage.argtypes = [ctypes.POINTER(Screen.XImage)]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = self.x11.XOpenDisplay(display.encode())
        check(self.display, f"cannot open the X display {display}")
        self.root = self.x11.XDefaultRootWindow(self.display)

    def grab(self, x, y, width, height):
        """The screen area as an array of RGB pixels (rows, columns, 3)."""
        image = self.x11.XGetImage(self.display, self.root, x, y, width, height, 0xFFFFFFFF, 2)
        check(image, "XGetImage failed")
        try:
            info = image.contents
            check(info.bits_per_pixel == 32, "the X server does not use 32-bit pixels")
            data = ctypes.string_at(info.data, info.bytes_per_line * height)
        finally:
            self.x11.XDestroyImage(image)
        pixels = np.frombuffer(data, np.uint8).reshape(height, -1, 4)
        return pixels[:, :width, 2::-1]

    def close(self):
        self.x11.XCloseDisplay(self.display)


#==============================================================================
def visible_windows(env, name):
    """IDs of the visible windows with exactly this title."""
    result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{name}$"],
                            env=env, capture_output=True, text=True, timeout=10)
    return result.stdout.split()


class Window:
    """The application's main window, driven through xdotool in the editor's design coordinates."""

    def __init__(self, env, window_id):
        self.env = env
        self.id = window_id

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *map(str, args)], env=self.env, check=True,
                              capture_output=True, text=True, timeout=10).stdout

    def geometry(self):
        """(x, y, width, height) of the whole window, decoration included."""
        fields = dict(line.split("=") for line in self.xdotool("getwindowgeometry", "--shell", self.id).split())
        return tuple(int(fields[key]) for key in ("X", "Y", "WIDTH", "HEIGHT"))

    def editor_size(self):
        _, _, width, height = self.geometry()
        return width - 2 * BORDER, height - TITLE_BAR - 2 * BORDER

    def editor_origin(self):
        x, y, _, _ = self.geometry()
        return x + BORDER, y + BORDER + TITLE_BAR

    def click_at(self, screen_x, screen_y):
        self.xdotool("mousemove", "--sync", screen_x, screen_y, "click", "1")
        self.xdotool("mousemove", "--sync", 0, 0)   # no hover highlight left on the panel

    def design_point(self, x, y):
        """Screen position of a point of the panel given in design units, at the panel's present size."""
        scale = self.editor_size()[0] / DESIGN_WIDTH
        origin_x, origin_y = self.editor_origin()
        return origin_x + round(scale * x), origin_y + round(scale * y)

    def click_design(self, bounds):
        """Clicks the centre of a component given by its design bounds (x, y, w, h)."""
        x, y, w, h = bounds
        self.click_at(*self.design_point(x + w / 2, y + h / 2))

    def type_into_knob(self, knob_bounds, text):
        """Clicks the text box under a knob (82 x 24 pixels at every size) and types a value."""
        x, y, w, h = knob_bounds
        box_x, box_bottom = self.design_point(x + w / 2, y + h)
        self.click_at(box_x, box_bottom - 12)
        self.type_text(text)

    def drag_vertically(self, bounds, pixels_up):
        """Drags a control upwards (or downwards) from near its centre, in ten steps as a hand would."""
        x, y, w, h = bounds
        start_x, start_y = self.design_point(x + w / 2, y + h / 2 - 12)
        self.xdotool("mousemove", "--sync", start_x, start_y, "mousedown", "1")
        for step in range(1, 11):
            self.xdotool("mousemove", "--sync", start_x, start_y - pixels_up * step // 10)
        self.xdotool("mouseup", "1", "mousemove", "--sync", 0, 0)

    def click_title_bar(self, x_from_left=None, x_from_right=None):
        x, y, width, _ = self.geometry()
        self.click_at(x + (x_from_left if x_from_right is None else width - x_from_right), y + BORDER + TITLE_BAR // 2)

    def type_text(self, text):
        self.xdotool("key", "--clearmodifiers", "ctrl+a")
        self.xdotool("type", "--delay", 20, text)
        self.xdotool("key", "Return")

    def find_popup(self, name, timeout=10):
        """A window the application opens (menu, dialog), as a Window once it is visible."""
        found = wait_for(lambda: visible_windows(self.env, name), timeout, f"the window '{name}'")
        return Window(self.env, found[-1])

    def screenshot(self, path):
        subprocess.run(["import", "-window", self.id, str(path)], env=self.env, check=True, timeout=20)


#==============================================================================
class AudioProbe:
    """A JACK client that plays stereo signals into the application's inputs and records its outputs
    in the same process cycles; silence is played whenever no signal is due."""

    def __init__(self, server_name):
        self.client = jack.Client("tavik-e2e", servername=server_name, no_start_server=True)
        self.players = [self.client.outports.register(f"play_{c}") for c in (1, 2)]
        self.recorders = [self.client.inports.register(f"record_{c}") for c in (1, 2)]
        self.signal = None
        self.position = 0
        self.xruns = 0
        self.finished = threading.Event()
        self.client.set_process_callback(self._process)
        self.client.set_xrun_callback(self._xrun)
        self.client.activate()

    def _xrun(self, delay):
        self.xruns += 1

    def _process(self, frames):
        signal, position = self.signal, self.position
        count = 0 if signal is None else min(frames, len(signal) - position)
        for channel, (player, recorder) in enumerate(zip(self.players, self.recorders)):
            output = player.get_array()
            output[count:] = 0
            if count > 0:
                output[:count] = signal[position:position + count, channel]
                self.recording[position:position + count, channel] = recorder.get_array()[:count]
        if count > 0:
            self.position = position + count
            if self.position == len(signal):
                self.signal = None
                self.finished.set()

    def wait_until_gone(self, app_client):
        """A new client only gets the name once the last one's ports have left the server."""
        wait_for(lambda: not self.client.get_ports(f"{app_client}:"), 10,
                 f"the JACK ports of the last '{app_client}' to go")

    def connect(self, app_client):
        wait_for(lambda: len(self.client.get_ports(f"{app_client}:")) >= 4, 20,
                 f"the JACK ports of '{app_client}'")
        for channel in (1, 2):
            self.client.connect(self.players[channel - 1], f"{app_client}:in_{channel}")
            self.client.connect(f"{app_client}:out_{channel}", self.recorders[channel - 1])

    def play_and_record(self, signal, timeout=10):
        """Plays (frames, 2) float32 samples, starting at a period boundary, and returns the
        recording of the same length together with the number of xruns seen meanwhile."""
        self.finished.clear()
        self.recording = np.zeros_like(signal)
        self.position = 0
        xruns_before = self.xruns
        self.signal = signal                     # set last: the process callback starts with it
        if not self.finished.wait(timeout):
            self.signal = None
            raise Failure(f"the JACK client played nothing for {timeout} s: is the JACK server stalled?")
        return self.recording, self.xruns - xruns_before

    def close(self):
        with contextlib.suppress(jack.JackError):
            self.client.deactivate()
        self.client.close()


#==============================================================================
class App:
    """One run of the standalone application with a given HOME, on the test's X and JACK servers."""

    CLOSE_BUTTON_FROM_RIGHT = BORDER + int(TITLE_BAR * 1.2) // 2   # JUCE puts it at the title bar's end
    OPTIONS_BUTTON_FROM_LEFT = 8 + 60 // 2                          # the Standalone window's "Options"

    def __init__(self, processes, path, home, display, server_name):
        self.processes = processes
        self.env = dict(os.environ, DISPLAY=display)
        # JUCE uses zenity or kdialog for file dialogs when `which` finds them on PATH; without
        # a PATH it shows its own dialog, which xdotool can drive.
        app_env = dict(self.env, HOME=str(home), JACK_DEFAULT_SERVER=server_name, PATH="")
        self.process = processes.start("app", [str(path)], env=app_env)
        self.window = None

    def find_window(self):
        def visible_window():
            check(self.process.poll() is None, f"the application exited with code {self.process.returncode}")
            windows = visible_windows(self.env, APP_NAME)
            return windows[-1] if windows else None

        self.window = Window(self.env, wait_for(visible_window, 20, f"the '{APP_NAME}' window"))
        return self.window

    def wait_for_editor_size(self, what, *sizes):
        """Waits until the editor has one of these sizes (width, height) and returns it."""
        def matching_size():
            size = self.window.editor_size()
            return size if size in sizes else None

        try:
            return wait_for(matching_size, 10, what)
        except Failure:
            raise Failure(f"{what}: the editor is {self.window.editor_size()}, not {' or '.join(map(str, sizes))}")

    def choose_menu_item(self, index):
        """Picks an item of the Options menu by its position in JUCE's default popup menu: 22-pixel
        items, 10-pixel separators and a 2-pixel border; 'Save current state...' is item 1."""
        self.window.click_title_bar(x_from_left=self.OPTIONS_BUTTON_FROM_LEFT)
        menu = self.window.find_popup("menu")
        x, y, width, _ = menu.geometry()
        item_centres = [13, 45, 67, 99]   # Audio/MIDI Settings, Save, Load, Reset

        def click_item():
            # JUCE's menu ignores a click in its first 250 ms, so click until the menu closes.
            if not visible_windows(self.env, "menu"):
                return True
            menu.click_at(x + width // 2, y + item_centres[index])
            return False

        wait_for(click_item, 10, "the Options menu to take a click", interval=0.3)

    def use_file_dialog(self, title, path):
        """Answers JUCE's own file dialog by typing the full path into its file name box."""
        dialog = self.window.find_popup(title)
        x, y, width, height = dialog.geometry()
        dialog.click_at(x + width // 2, y + height - 63)
        dialog.type_text(str(path))          # moves the dialog to the file's folder, keeps its name
        dialog.xdotool("key", "Return")      # confirms the file
        wait_for(lambda: not visible_windows(self.env, title), 10, f"the dialog '{title}' to close")

    def close_by_button(self):
        self.window.click_title_bar(x_from_right=self.CLOSE_BUTTON_FROM_RIGHT)
        try:
            code = self.process.wait(15)
        except subprocess.TimeoutExpired:
            raise Failure("the application did not quit within 15 s of its close button")
        self.processes.stop(self.process)
        check(code == 0, f"the application quit with code {code}:\n{self.processes.log_tail('app')}")

    def stop(self):
        self.processes.stop(self.process)
