"""The deployment's download page: the players' packages an operator built
with scripts/package (the Linux packages and the Windows player), offered
side by side, each with its size and SHA-256; a kind not built yet is named
with the command that builds it."""
import hashlib
import html
import os
import shutil

# (heading, file name ending, how to build it), in the order the page shows them.
KINDS = [
    ('Windows: installer', '-windows-x64-setup.exe', 'scripts/package --windows --config-host HOST'),
    ('Windows: the program alone (zip)', '-windows-x64.zip', 'scripts/package --windows --config-host HOST'),
    ('Linux: Debian package', '.deb', 'scripts/package --config-host HOST'),
]


def _sha256(path):
    digest = hashlib.sha256()
    with open(path, 'rb') as f:
        for block in iter(lambda: f.read(1 << 20), b''):
            digest.update(block)
    return digest.hexdigest()


def player_files(folder):
    """The players' files in `folder` (the operator's package is not for players)."""
    if not folder or not os.path.isdir(folder):
        return []
    return sorted(name for name in os.listdir(folder)
                  if os.path.isfile(os.path.join(folder, name)) and not name.startswith('kvdl-operator')
                  and any(name.endswith(ending) for _, ending, _ in KINDS))


def write(www, packages, game_name):
    """Copies the players' files of `packages` into www/download/ and writes
    www/download.html; returns the names offered."""
    target = os.path.join(www, 'download')
    os.makedirs(target, exist_ok=True)
    offered = player_files(packages)
    rows = []
    for heading, ending, command in KINDS:
        names = [n for n in offered if n.endswith(ending)]
        rows.append('<h2>%s</h2>' % html.escape(heading))
        if not names:
            rows.append('<p>Not built yet: <code>%s</code></p>' % html.escape(command))
        for name in names:
            source = os.path.join(packages, name)
            shutil.copyfile(source, os.path.join(target, name))
            rows.append('<p><a href="download/%s">%s</a> (%d bytes)<br>SHA-256 <code>%s</code></p>'
                        % (html.escape(name, quote=True), html.escape(name), os.path.getsize(source),
                           _sha256(source)))
    title = 'Download %s' % game_name
    with open(os.path.join(www, 'download.html'), 'w', encoding='utf-8') as f:
        f.write('<!DOCTYPE html>\n<html><head><meta charset="utf-8"><title>%s</title></head>\n<body>\n<h1>%s</h1>\n%s\n'
                '</body></html>\n' % (html.escape(title), html.escape(title), '\n'.join(rows)))
    return offered
