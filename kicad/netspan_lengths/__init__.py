"""netspan's KiCad action plugin: the routed length of every net, written to the lengths file
that netspan shows, once ("Write lengths now") or whenever it changes ("Follow this board").

KiCad's PCB editor imports this package from its plugin folder; `python3 -m netspan_lengths`
imports it too, where the editor's menu entries have no place (and registering them outside
the editor trips an assertion in KiCad), so they are registered only inside a running wx
application.
"""


def _in_editor():
    try:
        import wx
    except ImportError:
        return False
    return wx.GetApp() is not None


if _in_editor():
    from . import plugin
    plugin.register()
