"""The PCB editor's side: menu entries, toolbar buttons, the follow timer and the messages.

Loaded only inside KiCad's PCB editor (see __init__.py); everything that computes or writes
lives in lengths.py, which needs no display.
"""

import os
import sys

import pcbnew
import wx

from . import lengths

TITLE = "netspan"
HERE = os.path.dirname(os.path.abspath(__file__))
CHOOSE_ENTRY = "Lengths file\u2026"


def _frame():
    # KiCad names its PCB editor frame "PcbFrame"; the window that owns our dialogs.
    return wx.FindWindowByName("PcbFrame")


def _board_id(board):
    # The C++ object behind the proxy: a new board (File/Open, close) is a new object.
    return (int(board.this), board.GetFileName()) if board is not None else None


def _tell(text, style=wx.ICON_INFORMATION):
    wx.MessageBox(text, TITLE, wx.OK | style, _frame())


def _tell_write_error(path, error):
    reason = error.strerror or str(error)
    _tell("netspan could not write its lengths file\n\n%s\n\n%s.\n\nChoose another place "
          "with \u201c%s\u201d in Tools \u2192 External Plugins." % (path, reason, CHOOSE_ENTRY),
          wx.ICON_ERROR)


def shorten_middle(prefix, path, fits):
    """prefix + path, where fits(text) says whether a text fits the space it goes into.

    Too long, the path loses characters from the middle of its folder ("/home/…/boards/
    v.lengths"); the file name is never cut, and stands alone after prefix when even the
    shortest folder does not fit.
    """
    text = prefix + path
    if fits(text):
        return text
    folder, name = os.path.split(path)
    for keep in range(len(folder) - 1, 0, -1):
        head, tail = folder[:(keep + 1) // 2], folder[len(folder) - keep // 2:]
        text = "%s%s\u2026%s%s%s" % (prefix, head, tail, os.sep, name)
        if fits(text):
            return text
    return prefix + name


def _status_written(path):
    frame = _frame()
    bar = frame.GetStatusBar() if frame is not None else None
    if bar is None:
        return
    # The message field's width, less its borders: a longer text is cut where it ends,
    # mid-path, so the path gives way in its middle instead.
    width = bar.GetFieldRect(0).width - 2 * bar.GetBorders().x - 8
    frame.SetStatusText(shorten_middle("netspan: lengths written to ", path,
                                       lambda text: bar.GetTextExtent(text)[0] <= width))


def _left_out_note(board, text):
    """A paragraph saying which nets the written file lacks, or ""."""
    missing = lengths.left_out(board, text)
    if not missing:
        return ""
    return ("\n\nThe lengths file lacks %d net(s) of the board:\n\n%s"
            % (len(missing), "\n".join(missing)))


def _lengths_path(board):
    """The board's lengths file, or None (with a message) for a board never saved."""
    board_file = board.GetFileName()
    if not board_file:
        _tell("This board has no file yet. Save it once: netspan's lengths file goes beside "
              "it, as <board name>.lengths.", wx.ICON_WARNING)
        return None
    return lengths.PathStore().path_for(board_file)


class Following:
    """The follow mode of this editor: one board at a time, driven by a one-shot wx.Timer that
    is restarted after each tick with a pause scaled to the tick's own time."""

    def __init__(self):
        self.follower = None
        self.board_id = None
        self.timer = None
        self.frame = None

    def active(self):
        return self.follower is not None

    def start(self, board, path):
        follower = lengths.Follower(board, path)
        try:
            follower.tick()
        except OSError as error:
            _tell_write_error(path, error)
            return False
        self.follower = follower
        self.board_id = _board_id(board)
        self.timer = wx.Timer()
        self.timer.Bind(wx.EVT_TIMER, self.on_timer)
        # A closed editor must never leave a timer reading a board that is gone.
        self.frame = _frame()
        if self.frame is not None:
            self.frame.Bind(wx.EVT_WINDOW_DESTROY, self.on_destroy)
        self.timer.StartOnce(follower.pause_ms())
        return True

    def stop(self):
        if self.timer is not None:
            self.timer.Stop()
            self.timer.Unbind(wx.EVT_TIMER)
        if self.frame is not None:
            try:
                self.frame.Unbind(wx.EVT_WINDOW_DESTROY, handler=self.on_destroy)
            except RuntimeError:        # the frame's C++ side is already gone
                pass
        self.follower = self.board_id = self.timer = self.frame = None

    def follows(self, board):
        return self.active() and self.board_id == _board_id(board)

    def on_destroy(self, event):
        # A destroy event is a command event: the frame also hears of every dialog and child
        # window that goes, the plugin's own messages among them. sip keeps one Python object
        # per C++ window while we hold it, so identity tells the frame.
        if event.GetEventObject() is self.frame:
            self.stop()
        event.Skip()

    def on_timer(self, _event):
        if self.follower is None:
            return
        board = pcbnew.GetBoard()
        if board is None or _board_id(board) != self.board_id:
            self.stop()                 # the board was closed or another one opened
            return
        try:
            self.follower.tick()
        except OSError as error:
            path = self.follower.path
            self.stop()
            _tell_write_error(path, error)
            return
        except Exception as error:      # never a traceback dialog from a timer
            sys.stderr.write("netspan: follow tick failed: %r\n" % (error,))
        self.timer.StartOnce(self.follower.pause_ms())


FOLLOWING = Following()


class WriteNow(pcbnew.ActionPlugin):
    def defaults(self):
        self.name = "Write lengths now"
        self.category = "netspan"
        self.description = ("Writes the routed length of every net to the lengths file that "
                            "netspan shows (<board name>.lengths beside the board)")
        self.show_toolbar_button = True
        self.icon_file_name = os.path.join(HERE, "write.png")

    def Run(self):
        board = pcbnew.GetBoard()
        path = _lengths_path(board)
        if path is None:
            return
        try:
            text = lengths.write_lengths(board, path)
        except OSError as error:
            _tell_write_error(path, error)
            return
        if FOLLOWING.follows(board):
            FOLLOWING.follower.wrote(path, text)
        _status_written(path)
        note = _left_out_note(board, text)
        if note:
            _tell("netspan wrote its lengths file\n\n%s%s" % (path, note), wx.ICON_WARNING)


class Follow(pcbnew.ActionPlugin):
    def defaults(self):
        self.name = "Follow this board"
        self.category = "netspan"
        self.description = ("Switches on or off: rewrites netspan's lengths file whenever a "
                            "length of this board changes")
        self.show_toolbar_button = True
        self.icon_file_name = os.path.join(HERE, "follow.png")

    def Run(self):
        board = pcbnew.GetBoard()
        if FOLLOWING.follows(board):
            FOLLOWING.stop()
            _tell("netspan no longer follows this board.")
            return
        FOLLOWING.stop()                # a board followed before this one
        path = _lengths_path(board)
        if path is None:
            return
        if FOLLOWING.start(board, path):
            _tell("netspan follows this board: its lengths file\n\n%s\n\nis rewritten whenever "
                  "a length changes.\n\nChoose \u201cFollow this board\u201d again to stop.%s"
                  % (path, _left_out_note(board, FOLLOWING.follower.last_text)))


def choose_lengths_file(board_file, current):
    """Asks where the board's lengths file goes; None when cancelled. Never the board or
    another of KiCad's files; a file that is not a lengths file only when the user agrees
    to lose it."""
    folder, name = os.path.dirname(current), os.path.basename(current)
    while True:
        with wx.FileDialog(_frame(), "Lengths file for netspan", defaultDir=folder,
                           defaultFile=name, wildcard="Lengths files (*.lengths)|*.lengths",
                           style=wx.FD_SAVE) as dialog:
            if dialog.ShowModal() != wx.ID_OK:
                return None
            path = dialog.GetPath()
        folder = os.path.dirname(path)
        name = os.path.basename(lengths.default_path(board_file))
        verdict, reason = lengths.target_verdict(board_file, path)
        if verdict == lengths.WRITE:
            return path
        if verdict == lengths.REFUSE:
            _tell("netspan will not write its lengths file over\n\n%s\n\nbecause %s. Choose "
                  "another file." % (path, reason), wx.ICON_ERROR)
            continue
        answer = wx.MessageBox("%s\n\nalready exists and is not a lengths file.\n\nReplace it "
                               "with netspan's lengths file? What it holds now will be lost."
                               % path, TITLE, wx.YES_NO | wx.NO_DEFAULT | wx.ICON_WARNING,
                               _frame())
        if answer == wx.YES:
            return path


class ChoosePath(pcbnew.ActionPlugin):
    def defaults(self):
        self.name = CHOOSE_ENTRY
        self.category = "netspan"
        self.description = "Chooses where netspan's lengths file of this board goes"
        self.show_toolbar_button = False

    def Run(self):
        board = pcbnew.GetBoard()
        board_file = board.GetFileName()
        if not board_file:
            _lengths_path(board)        # says why there is nothing to remember yet
            return
        store = lengths.PathStore()
        path = choose_lengths_file(board_file, store.path_for(board_file))
        if path is None:
            return
        try:
            store.remember(board_file, path)
        except OSError as error:
            _tell("netspan could not remember the choice in\n\n%s\n\n%s."
                  % (store.file, error.strerror or error), wx.ICON_ERROR)
            return
        try:
            text = lengths.write_lengths(board, path)
        except OSError as error:
            _tell_write_error(path, error)
            return
        if FOLLOWING.follows(board):
            FOLLOWING.follower.wrote(path, text)   # and goes on with the new file
        _status_written(path)
        note = _left_out_note(board, text)
        if note:
            _tell("netspan wrote its lengths file\n\n%s%s" % (path, note), wx.ICON_WARNING)


def register():
    WriteNow().register()
    Follow().register()
    ChoosePath().register()
