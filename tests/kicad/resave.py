#!/usr/bin/python3
"""Loads a board with this Python's pcbnew, fills its zones and saves it: the board in the
format of the KiCad that runs this (for the KiCad 9 versions of the hand-made boards).

usage: resave.py IN.kicad_pcb OUT.kicad_pcb
"""
import sys

import pcbnew

board = pcbnew.LoadBoard(sys.argv[1])
pcbnew.ZONE_FILLER(board).Fill(board.Zones())
if not pcbnew.SaveBoard(sys.argv[2], board):
    sys.exit('cannot save %s' % sys.argv[2])
