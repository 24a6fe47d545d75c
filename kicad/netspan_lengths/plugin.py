"""The PCB editor's side: menu entries, toolbar buttons, the follow timer and the messages.

Loaded only inside KiCad's PCB editor (see __init__.py); everything that computes or writes
lives in lengths.py, which needs no display.
"""

import os
import sys
import traceback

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


def _status(text):
    frame = _frame()
    if frame is not None and frame.GetStatusBar() is not None:
        frame.SetStatusText(text)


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
    is restarted after each tick with the pause the follower asks for (a tenth of a second
    while nothing changes; while it computes, one step at a time with the editor's events in
    between, and a pause twenty times the computation's time after it)."""

    def __init__(self):
        self.follower = None
        self.board_id = None
        self.timer = None
        self.frame = None

    def active(self):
        return self.follower is not None

    def start(self, board, path):
        """Starts following; the first tick, right after the editor's own work on the menu
        entry, computes and writes the file."""
        follower = lengths.Follower(board, path)
        self.follower = follower
        self.board_id = _board_id(board)
        self.timer = wx.Timer()
        self.timer.Bind(wx.EVT_TIMER, self.on_timer)
        # A closed editor must never leave a timer reading a board that is gone.
        self.frame = _frame()
        if self.frame is not None:
            self.frame.Bind(wx.EVT_WINDOW_DESTROY, self.on_destroy)
        self.timer.StartOnce(1)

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
            self.stop()
            sys.stderr.write("netspan: follow tick failed:\n%s" % traceback.format_exc())
            _tell("netspan stopped following this board: computing its lengths failed "
                  "(%s)." % (error,), wx.ICON_ERROR)
            return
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
        # The board cannot change while this runs: the text is the board's at this count.
        stamp = board.GetTimeStamp()
        try:
            with wx.BusyCursor():
                text = lengths.write_lengths(board, path)
        except OSError as error:
            _tell_write_error(path, error)
            return
        if FOLLOWING.follows(board):
            FOLLOWING.follower.wrote(path, text, stamp)
        _status("netspan: lengths written to %s" % path)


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
        _tell("netspan follows this board: its lengths file\n\n%s\n\nis rewritten whenever "
              "a length changes.\n\nChoose \u201cFollow this board\u201d again to stop."
              % path)
        # After the message: a file that cannot be written gets its own message then.
        FOLLOWING.start(board, path)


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
        current = store.path_for(board_file)
        with wx.FileDialog(_frame(), "Lengths file for netspan",
                           defaultDir=os.path.dirname(current),
                           defaultFile=os.path.basename(current),
                           wildcard="Lengths files (*.lengths)|*.lengths|All files (*)|*",
                           style=wx.FD_SAVE) as dialog:
            if dialog.ShowModal() != wx.ID_OK:
                return
            path = dialog.GetPath()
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


def register():
    WriteNow().register()
    Follow().register()
    ChoosePath().register()
