"""KiCad 10 in its Debian 13 root (tools/install-kicad10), for the tests that ask it.

The root's programs run through tools/kicad10-run (chroot, no mount); what they read and
write lies in a scratch folder under the root's /tmp that the caller fills and that is
removed afterwards. KiCad's answers are cached by the content of what it was given (the
files, the arguments, the KiCad version), so that a second run of the tests costs nothing.

Environment:
  NETSPAN_KICAD10_ROOT   the root (default build/kicad10 of the source tree)
  NETSPAN_ORACLE_CACHE   the cache folder (default ~/.cache/netspan/oracle; "off": none)
"""

import contextlib
import hashlib
import json
import os
import shutil
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, '..', '..'))
RUN = os.path.join(SOURCE, 'tools', 'kicad10-run')


def root():
    return os.environ.get('NETSPAN_KICAD10_ROOT', os.path.join(SOURCE, 'build', 'kicad10'))


def missing():
    """Why KiCad 10 cannot be asked here, or None."""
    where = root()
    if not os.path.exists(os.path.join(where, 'usr', 'bin', 'kicad-cli')):
        return 'no KiCad 10 root at %s (tools/install-kicad10, run as root)' % where
    if os.geteuid() != 0:
        return 'KiCad 10 runs in its root through chroot, which needs root'
    return None


def version():
    result = subprocess.run([RUN, root(), 'kicad-cli', 'version'], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    return result.stdout.decode(errors='replace').strip()


def run(args, **kwargs):
    """A program of the root with ARGS (paths as the root sees them)."""
    return subprocess.run([RUN, root()] + list(args), **kwargs)


@contextlib.contextmanager
def scratch():
    """A folder under the root's /tmp: (its path outside, its path inside)."""
    base = os.path.join(root(), 'tmp')
    os.makedirs(base, exist_ok=True)
    outside = tempfile.mkdtemp(prefix='netspan-', dir=base)
    try:
        yield outside, '/tmp/' + os.path.basename(outside)
    finally:
        shutil.rmtree(outside, ignore_errors=True)


def inside(path, outside, within):
    """The root's name for a path under a scratch folder."""
    return within + os.path.abspath(path)[len(outside):]


def board_files(board):
    """The board and the files KiCad reads beside it (project, rules)."""
    stem = os.path.splitext(board)[0]
    return [board] + [stem + ext for ext in ('.kicad_pro', '.kicad_dru')
                      if os.path.exists(stem + ext)]


def cache_folder():
    where = os.environ.get('NETSPAN_ORACLE_CACHE')
    if where == 'off':
        return None
    return where or os.path.join(os.environ.get('XDG_CACHE_HOME')
                                 or os.path.expanduser('~/.cache'), 'netspan', 'oracle')


def content_key(files, words):
    """A hash of the files' content (not their names or times) and of the words."""
    digest = hashlib.sha256()
    for path in files:
        digest.update(os.path.basename(path).encode() + b'\0')
        with open(path, 'rb') as f:
            for block in iter(lambda: f.read(1 << 20), b''):
                digest.update(block)
        digest.update(b'\0')
    for word in words:
        digest.update(word.encode() + b'\0')
    return digest.hexdigest()


def cached(key, compute):
    """compute()'s JSON-able answer, from the cache when it was computed before; answers
    that compute marks {"error": ...} are kept too (KiCad's refusals do not change)."""
    folder = cache_folder()
    path = os.path.join(folder, key + '.json') if folder else None
    if path and os.path.exists(path):
        with open(path, encoding='utf-8') as f:
            return json.load(f)
    answer = compute()
    if path:
        os.makedirs(folder, exist_ok=True)
        fd, temporary = tempfile.mkstemp(dir=folder, suffix='.tmp')
        with os.fdopen(fd, 'w', encoding='utf-8') as f:
            json.dump(answer, f)
        os.replace(temporary, path)
    return answer
