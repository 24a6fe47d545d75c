"""python3 -m netspan_lengths BOARD [OUT]: the lengths file of a saved board, without the editor.

Run it from the folder that holds the plugin folder, with the Python that has KiCad's pcbnew
module (Debian: /usr/bin/python3). OUT defaults to `<board name>.lengths` beside the board.
OUT is never the board itself (by any name or link) nor another of KiCad's files.
"""

import os
import sys

USAGE = "usage: python3 -m netspan_lengths BOARD.kicad_pcb [OUT.lengths]\n"
HELP = USAGE + """Writes the lengths file that netspan shows for a saved KiCad board: the routed
length of every net, as the DRC of the KiCad whose pcbnew module this Python imports
counts it, in millimetres with three decimals.

  OUT         where the file goes (default: <board name>.lengths beside the board). A
              symbolic link stays and the file it leads to is written. Never the board
              itself (by any name or link), another of KiCad's files, a folder, or
              anything else that is no regular file (a device, a FIFO): exit status 2
  -h, --help  this text

Exit status 0 when written, 1 when the board cannot be read or OUT cannot be written,
2 for a wrong command line or an OUT it will not write.
"""


def main(argv):
    if len(argv) == 1 and argv[0] in ("-h", "--help"):
        try:
            sys.stdout.write(HELP)
            sys.stdout.flush()
        except OSError as error:
            sys.stderr.write("netspan_lengths: cannot write the help: %s\n"
                             % (error.strerror or error))
            return 1
        return 0
    if len(argv) not in (1, 2):
        sys.stderr.write(USAGE)
        return 2
    try:
        from . import lengths
    except ImportError as error:
        sys.stderr.write("netspan_lengths: KiCad's pcbnew module is missing (%s); run this with "
                         "the Python KiCad uses, e.g. /usr/bin/python3\n" % error)
        return 2
    board_file = argv[0]
    out = argv[1] if len(argv) == 2 else lengths.default_path(board_file)
    if not os.path.isfile(board_file):
        sys.stderr.write("netspan_lengths: no board file '%s'\n" % board_file)
        return 1
    if lengths.is_lengths_file(board_file):
        sys.stderr.write("netspan_lengths: '%s' is a lengths file, not a board: name the "
                         "KiCad board (.kicad_pcb) to write its lengths from\n" % board_file)
        return 2
    try:
        lengths.check_target(board_file, out)
    except lengths.RefusedTarget as refused:
        sys.stderr.write("netspan_lengths: will not write the lengths file over '%s': %s; "
                         "name a .lengths file instead\n" % (out, refused.reason))
        return 2
    try:
        board = lengths.pcbnew.LoadBoard(board_file)
    except Exception as error:          # pcbnew raises what its loader threw, in any class
        sys.stderr.write("netspan_lengths: KiCad could not read '%s': %s\n" % (board_file, error))
        return 1
    if board is None:
        sys.stderr.write("netspan_lengths: KiCad could not read '%s'\n" % board_file)
        return 1
    try:
        text = lengths.write_lengths(board, out)
    except OSError as error:
        sys.stderr.write("netspan_lengths: cannot write '%s': %s\n" % (out, error.strerror or error))
        return 1
    missing = lengths.left_out(board, text)
    if missing:
        sys.stderr.write("netspan_lengths: '%s' lacks %d net(s) of the board:\n%s"
                         % (out, len(missing), "".join("  %s\n" % line for line in missing)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
