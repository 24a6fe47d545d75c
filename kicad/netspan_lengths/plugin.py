"""The PCB editor's side: menu entries, toolbar buttons, the follow timer and the messages.

Loaded only inside KiCad's PCB editor (see __init__.py); everything that computes or writes
lives in lengths.py, which needs no display.
"""

import os
import sys
import time
import traceback

import pcbnew
import wx
import wx.aui

from . import lengths

TITLE = "netspan"
HERE = os.path.dirname(os.path.abspath(__file__))
# The entries of Tools > External Plugins, which are also the toolbar buttons' tooltips:
# each says whose it is among the other plugins there.
WRITE_ENTRY = "netspan: Write lengths now"
FOLLOW_ENTRY = "netspan: Follow this board"
CHOOSE_ENTRY = "netspan: Lengths file\u2026"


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


def _write_now(board, path):
    """Writes the lengths file at once: (text, the board's count it holds), or None when the
    file cannot be written (the user is told). The board cannot change meanwhile."""
    stamp = board.GetTimeStamp()
    try:
        with wx.BusyCursor():
            return lengths.write_lengths(board, path), stamp
    except OSError as error:
        _tell_write_error(path, error)
        return None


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


NOTICE_TITLE = "netspan notice"
NOTICE_SECONDS = 5


class Notice(wx.Frame):
    """A line at the foot of the editor's canvas that goes by itself after a few seconds (or
    at a click): what went well is said out of the way, where a message box would stop the
    work until it is closed. It takes no focus, so typing goes on into the editor. (The
    status bar's message field, the editor's own place for such words, is a few letters wide
    beside KiCad's coordinates on a screen of 1280 pixels.)"""

    def __init__(self, frame, text):
        super().__init__(frame, title=NOTICE_TITLE,
                         style=wx.FRAME_TOOL_WINDOW | wx.FRAME_NO_TASKBAR |
                         wx.FRAME_FLOAT_ON_PARENT | wx.BORDER_SIMPLE)
        label = wx.StaticText(self, label=text)
        sizer = wx.BoxSizer()
        sizer.Add(label, 0, wx.ALL, 6)
        self.SetSizerAndFit(sizer)
        area = frame.GetClientRect()
        corner = frame.ClientToScreen(wx.Point(area.x, area.y + area.height))
        bar = frame.GetStatusBar()
        below = bar.GetSize().height if bar is not None else 0
        self.Move(corner.x + 8, corner.y - below - self.GetSize().height - 8)
        for window in (self, label):
            window.Bind(wx.EVT_LEFT_DOWN, lambda _event: self.Destroy())
        self.timer = wx.CallLater(NOTICE_SECONDS * 1000, self._end)
        self.ShowWithoutActivating()

    def _end(self):
        if self:                    # not closed by a click meanwhile
            self.Destroy()


_NOTICE = [None]


def _status(prefix, path=""):
    """prefix and path said in passing: in the status bar's message field and, for a few
    seconds, in a notice over the canvas (a newer one takes the place of the last)."""
    frame = _frame()
    if frame is None:
        return
    bar = frame.GetStatusBar()
    if bar is not None:
        # The message field's width, less its borders: a longer text is cut where it ends,
        # mid-path, so the path gives way in its middle instead.
        width = bar.GetFieldRect(0).width - 2 * bar.GetBorders().x - 8
        frame.SetStatusText(shorten_middle(prefix, path,
                                           lambda text: bar.GetTextExtent(text)[0] <= width))
    if _NOTICE[0]:
        _NOTICE[0].Destroy()
    room = frame.GetClientSize().width * 2 // 3
    text = shorten_middle(prefix, path, lambda line: frame.GetTextExtent(line)[0] <= room)
    _NOTICE[0] = Notice(frame, text)


def _status_written(path):
    _status("netspan: lengths written to ", path)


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
    """The follow mode of this editor, one board at a time, driven by the editor's own events.

    Idle, it costs nothing: no timer runs. KiCad raises the board's modification counter on
    every edit, undo and redo, each of them the work of an event, and wx sends the frame an
    idle event once the events are handled; its handler compares the counter (microseconds).
    When it moved, a one-shot wx.Timer ticks the follower: one step of the computation per
    tick with the editor's events in between, the file written at the end, then one more
    tick after the pause that computing has earned, and the timer rests again. The file's
    folder is watched through the system's file notifications (wx.FileSystemWatcher, part of
    the event loop), so that a deleted file is written again without any polling; where
    that watcher cannot run, the idle handler also looks for the file, every half second
    at most. (A Python thread cannot look instead: the editor holds Python's lock while it
    waits for events, and a thread asking for it wakes the process 200 times a second.)

    current_board and frame say where the board and the editor's frame are (the editor's by
    default; the bench gives its own)."""

    FILE_CHECK_SECONDS = 0.5    # at most this often from idle events, without a watcher

    def __init__(self, current_board=None, frame=None):
        self.current_board = current_board or pcbnew.GetBoard
        self.find_frame = frame or _frame
        self.follower = None
        self.board_id = None
        self.timer = None
        self.frame = None
        self.scheduled = False      # a tick is due: the timer runs
        self.watcher = None         # (wx.FileSystemWatcher, its folder, the file's path)
        self.notified = None        # the watcher's events go here
        self.file_checked = 0.0     # when idle events last looked for the file

    def active(self):
        return self.follower is not None

    def start(self, board, path):
        """Writes the file at once (a file that cannot be written is told, and nothing is
        followed: False), then follows the board."""
        written = _write_now(board, path)
        if written is None:
            return False
        text, stamp = written
        self.follower = lengths.Follower(board, path)
        self.follower.wrote(path, text, stamp)
        self.board_id = _board_id(board)
        self.timer = wx.Timer()
        self.timer.Bind(wx.EVT_TIMER, self.on_timer)
        self.frame = self.find_frame()
        if self.frame is not None:
            # A closed editor must never leave a timer reading a board that is gone.
            self.frame.Bind(wx.EVT_WINDOW_DESTROY, self.on_destroy)
            self.frame.Bind(wx.EVT_IDLE, self.on_idle)
        self._watch_folder()
        return True

    def stop(self):
        self._unwatch()
        if self.timer is not None:
            self.timer.Stop()
            self.timer.Unbind(wx.EVT_TIMER)
        if self.frame is not None:
            try:
                self.frame.Unbind(wx.EVT_WINDOW_DESTROY, handler=self.on_destroy)
                self.frame.Unbind(wx.EVT_IDLE, handler=self.on_idle)
            except RuntimeError:        # the frame's C++ side is already gone
                pass
        self.follower = self.board_id = self.timer = self.frame = None
        self.scheduled = False

    def follows(self, board):
        return self.active() and self.board_id == _board_id(board)

    def _schedule(self, milliseconds):
        self.scheduled = True
        self.timer.StartOnce(milliseconds)

    def on_destroy(self, event):
        # A destroy event is a command event: the frame also hears of every dialog and child
        # window that goes, the plugin's own messages among them. sip keeps one Python object
        # per C++ window while we hold it, so identity tells the frame.
        if event.GetEventObject() is self.frame:
            self.stop()
        event.Skip()

    def on_idle(self, event):
        event.Skip()
        if self.follower is None or self.scheduled:
            return
        board = self.current_board()
        # The board itself first: a closed one is gone, and so is its counter.
        if board is None or int(board.this) != self.board_id[0]:
            self.stop()
            return
        if self.watcher is not None and self.watcher[2] != self.follower.path:
            self._watch_folder()        # a new file chosen ("Lengths file...")
        if self.follower.changed():
            self._schedule(1)
        elif self.watcher is None:
            now = time.monotonic()
            if now - self.file_checked >= self.FILE_CHECK_SECONDS:
                self.file_checked = now
                if self.follower.file_gone():
                    self._schedule(1)

    def _watch_folder(self):
        """Has the system say when something in the file's folder goes (the file itself,
        deleted or renamed away)."""
        path = self.follower.path
        folder = os.path.dirname(os.path.abspath(path))
        if self.watcher is not None and self.watcher[1] == folder:
            self.watcher = self.watcher[:2] + (path,)
            return
        self._unwatch()
        try:
            watcher = wx.FileSystemWatcher()
            self.notified = wx.EvtHandler()
            self.notified.Bind(wx.EVT_FSWATCHER, self.on_file_event)
            watcher.SetOwner(self.notified)
            # wxPython takes the folder as a path; a trailing separator makes it one.
            if watcher.Add(os.path.join(folder, ""), wx.FSW_EVENT_DELETE | wx.FSW_EVENT_RENAME):
                self.watcher = (watcher, folder, path)
        except Exception:               # no watcher: idle events look for the file
            self.watcher = None

    def _unwatch(self):
        if self.watcher is not None:
            try:
                self.watcher[0].RemoveAll()
            except Exception:
                pass
            self.watcher = None
        if self.notified is not None:
            self.notified.Unbind(wx.EVT_FSWATCHER)
            self.notified = None

    def on_file_event(self, event):
        if self.follower is not None and not self.scheduled and self.follower.file_gone():
            self._schedule(1)

    def on_timer(self, _event):
        self.scheduled = False
        if self.follower is None:
            return
        board = self.current_board()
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
        self._watch_folder()            # a new file chosen ("Lengths file...")
        if not self.follower.resting():
            self._schedule(self.follower.pause_ms())


FOLLOWING = Following()


class WriteNow(pcbnew.ActionPlugin):
    def defaults(self):
        self.name = WRITE_ENTRY
        self.category = "netspan"
        self.description = ("Writes the routed length of every net to the lengths file that "
                            "netspan shows (<board name>.lengths beside the board)")
        self.show_toolbar_button = True
        self.icon_file_name = os.path.join(HERE, "write.png")

    def Run(self):
        _direct()
        board = pcbnew.GetBoard()
        path = _lengths_path(board)
        if path is None:
            return
        written = _write_now(board, path)
        if written is None:
            return
        text, stamp = written
        if FOLLOWING.follows(board):
            FOLLOWING.follower.wrote(path, text, stamp)
        _status_written(path)
        note = _left_out_note(board, text)
        if note:
            _tell("netspan wrote its lengths file\n\n%s%s" % (path, note), wx.ICON_WARNING)


class Follow(pcbnew.ActionPlugin):
    def defaults(self):
        self.name = FOLLOW_ENTRY
        self.category = "netspan"
        self.description = ("Switches on or off: rewrites netspan's lengths file whenever a "
                            "length of this board changes")
        self.show_toolbar_button = True
        self.icon_file_name = os.path.join(HERE, "follow.png")

    def Run(self):
        _direct()
        board = pcbnew.GetBoard()
        if FOLLOWING.follows(board):
            FOLLOWING.stop()
            _status("netspan no longer follows this board")
            return
        FOLLOWING.stop()                # a board followed before this one
        path = _lengths_path(board)
        if path is None:
            return
        if FOLLOWING.start(board, path):
            # Only a file that lacks nets stops the work with a message.
            _status("netspan follows this board, writing ", path)
            note = _left_out_note(board, FOLLOWING.follower.last_text)
            if note:
                _tell("netspan follows this board: its lengths file\n\n%s\n\nis rewritten "
                      "whenever a length changes.%s" % (path, note), wx.ICON_WARNING)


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
        _direct()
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


class Direct:
    """Runs the plugin's entries and buttons itself, ahead of KiCad's action plugin runner.

    That runner records every item of the board for an undo step before a plugin runs, and
    afterwards marks the board modified and keeps the step whenever the board has any item,
    whatever the plugin did (KiCad 6 and 9 alike): "Write lengths now" would leave a "*" in
    the title, an Undo and a question on closing, though it only reads the board. The
    entries and buttons send the editor's frame a menu command (a toolbar tool's is one
    too). An event handler pushed onto the frame hears every event sent to the frame before
    the frame's own handlers do; it runs the entry named by the menu item or the tool's
    tooltip itself and ends the event there. Every other event goes on as before. Where this
    cannot be set up, KiCad's runner still calls each plugin's Run.
    """

    def __init__(self, actions):
        self.actions = actions      # entry name -> what it does
        self.frame = None
        self.handler = None

    def install(self):
        frame = _frame()
        if frame is None or frame is self.frame or frame.IsBeingDeleted():
            return
        # A plugin folder refreshed imports this module again: the old handler goes first.
        previous = getattr(pcbnew, "_netspan_direct", None)
        if previous is not None:
            previous.uninstall()
        self.uninstall()
        handler = wx.EvtHandler()
        handler.Bind(wx.EVT_MENU, self.on_command)
        handler.Bind(wx.EVT_WINDOW_DESTROY, self.on_destroy)
        handler.Bind(wx.EVT_CLOSE, self.on_close)
        frame.PushEventHandler(handler)
        self.frame, self.handler = frame, handler
        pcbnew._netspan_direct = self

    def uninstall(self):
        """Takes the handler off the frame: wx wants none left pushed on a frame it destroys."""
        if self.frame is not None:
            try:
                self.frame.RemoveEventHandler(self.handler)
            except RuntimeError:        # the frame's C++ side is already gone
                pass
        self.frame = self.handler = None

    def on_close(self, event):
        # Off before the editor closes: KiCad may end Python before it destroys the frame,
        # whose handler chain must then hold nothing of Python's. Unlinked, this handler
        # passes the event on itself. Only a board with unsaved changes lets the user cancel
        # the close, and there the entry's next run through KiCad's runner, which installs
        # this again, leaves no mark that was not there.
        # The follow mode's handlers on the frame go too, once the editor's own handler let
        # the close go through (a close cancelled goes on following); its destroy handler
        # then has nothing left to stop.
        frame = self.frame
        self.uninstall()
        frame.ProcessEvent(event)
        if not event.GetVeto() and FOLLOWING.frame is frame:
            FOLLOWING.stop()

    def on_destroy(self, event):
        # The frame hears of every child window that goes, too (see Following.on_destroy).
        if event.GetEventObject() is self.frame:
            self.uninstall()
        event.Skip()

    def entry(self, event):
        """The plugin entry the command is, or None."""
        source, which = event.GetEventObject(), event.GetId()
        label = None
        if isinstance(source, wx.aui.AuiToolBar):
            tool = source.FindTool(which)
            label = tool.GetShortHelp() if tool is not None else None
        elif isinstance(source, wx.ToolBar):
            tool = source.FindById(which)
            label = tool.GetShortHelp() if tool is not None else None
        else:
            bar = self.frame.GetMenuBar() if self.frame is not None else None
            item = bar.FindItemById(which) if bar is not None else None
            label = item.GetItemLabelText() if item is not None else None
        return self.actions.get(label)

    def on_command(self, event):
        try:
            action = self.entry(event)
        except Exception:               # never in the way of the editor's own commands
            action = None
        if action is None:
            event.Skip()
            return
        action()


DIRECT = None


def _direct():
    # Where the frame was not there at registration: from the first entry KiCad ran on.
    if DIRECT is not None:
        DIRECT.install()


def register():
    global DIRECT
    plugins = [WriteNow(), Follow(), ChoosePath()]
    for plugin in plugins:
        plugin.register()
    DIRECT = Direct({plugin.name: plugin.Run for plugin in plugins})
    # The editor's frame may not be there yet while KiCad loads its plugins.
    wx.CallAfter(_direct)
