"""The dashboard: one self-contained HTML page, charts drawn by matplotlib as SVG."""

import base64
import html
import io
import time

from . import figures as fig


def _mib(n):
    return n / (1024 * 1024)


def _svg(figure):
    import matplotlib.pyplot as plt
    out = io.BytesIO()
    figure.savefig(out, format='svg', bbox_inches='tight', metadata={'Date': None})
    plt.close(figure)
    return 'data:image/svg+xml;base64,' + base64.b64encode(out.getvalue()).decode('ascii')


def _bar_chart(labels, values, title, unit, colour, integers=False):
    import matplotlib.pyplot as plt
    figure, axes = plt.subplots(figsize=(6, 0.5 + 0.45 * len(labels)))
    positions = range(len(labels))
    axes.barh(positions, values, color=colour)
    axes.set_yticks(list(positions), labels)
    axes.invert_yaxis()
    axes.set_xlabel(unit)
    axes.set_title(title, loc='left')
    for p, v in zip(positions, values):
        axes.annotate('%g' % round(v, 1), (v, p), xytext=(3, 0), textcoords='offset points', va='center')
    axes.spines[['top', 'right']].set_visible(False)
    if integers:
        axes.xaxis.get_major_locator().set_params(integer=True)
    return _svg(figure)


def _time_unit(seconds):
    """The unit that keeps durations readable: (name, seconds per unit)."""
    longest = max(seconds, default=0)
    if longest >= 3 * 3600:
        return 'h', 3600.0
    if longest >= 120:
        return 'min', 60.0
    return 's', 1.0


def _duration(seconds, unit):
    name, size = unit
    return '%.1f %s' % (seconds / size, name)


def _histogram(seconds, title):
    import matplotlib.pyplot as plt
    name, size = _time_unit(seconds)
    values = [s / size for s in seconds]
    figure, axes = plt.subplots(figsize=(6, 2.6))
    axes.hist(values, bins=min(20, max(1, len(values))), range=(0, max(values) * 1.05 or 1), color='#4c72b0')
    axes.set_xlabel('%s from the first start to completion' % {'s': 'seconds', 'min': 'minutes', 'h': 'hours'}[name])
    axes.set_ylabel('runs')
    axes.yaxis.get_major_locator().set_params(integer=True)
    axes.set_title(title, loc='left')
    axes.spines[['top', 'right']].set_visible(False)
    return _svg(figure)


def _charts(f):
    import matplotlib
    matplotlib.use('Agg')
    matplotlib.rcParams['svg.hashsalt'] = 'kvdl-reports'  # the same page for the same figures
    charts = [
        ('Runs', _bar_chart([l for l, _ in f.funnel], [n for _, n in f.funnel], 'Runs by step', 'runs', '#4c72b0', integers=True)),
        ('Bytes by source', _bar_chart([l for l, _ in f.bytes_by_source], [_mib(b) for _, b in f.bytes_by_source],
                                       'Bytes by source, all runs', 'MiB', '#55a868')),
        ('Average speed by source', _bar_chart([l for l, _ in f.average_speeds],
                                               [s / 1024 for _, s in f.average_speeds],
                                               'Average speed by source, completed runs', 'KiB/s', '#c44e52')),
    ]
    if f.finishing_seconds:
        charts.insert(1, ('Finishing times', _histogram(f.finishing_seconds, 'Finishing times')))
    return charts


def _period_text(since, until):
    def day(t):
        return time.strftime('%Y-%m-%d %H:%M', time.gmtime(t)) + ' UTC'
    if since is None and until is None:
        return 'all reports'
    return '%s to %s' % (day(since) if since is not None else 'the first report',
                         day(until) if until is not None else 'the last report')


def table_rows(f):
    """The figures as (name, text) rows: the page's table, also what the tests compare."""
    rows = [('Reports', '%d (%d periodic)' % (f.reports, f.periodic_reports)), ('Runs', '%d' % f.runs)]
    rows += [('Runs %s' % label, '%d' % n) for label, n in f.funnel]
    rows.append(('Completed of started', '%.1f %%' % f.completion_rate))
    summary = f.finishing_summary()
    if summary:
        rows.append(('Finishing time (min / median / mean / max)',
                     ' / '.join(_duration(s, _time_unit(f.finishing_seconds)) for s in summary)))
    rows += [('Average speed from %s' % label, '%.1f KiB/s' % (s / 1024)) for label, s in f.average_speeds]
    rows += [('Bytes from %s' % label, '%.1f MiB' % _mib(b)) for label, b in f.bytes_by_source]
    rows.append(('Bytes in all', '%.1f MiB' % _mib(f.total_bytes)))
    rows += [('Share of the bytes from %s' % label, '%.1f %%' % share) for label, share in f.shares]
    rows.append(("Operator's saving (bytes from other players)", '%.1f %%' % f.operator_saving))
    return rows


STYLE = '''
body { font-family: "Liberation Sans", Arial, sans-serif; margin: 0 auto; padding: 1em; max-width: 1200px;
       color: #222; }
h1 { font-size: 1.5em; margin-bottom: 0.2em; }
.period { color: #555; margin-top: 0; }
.saving { font-size: 1.2em; background: #eef6ee; padding: 0.6em 0.8em; border-radius: 6px; }
.charts { display: grid; grid-template-columns: repeat(auto-fit, minmax(min(100%, 520px), 1fr)); gap: 1em; }
figure { margin: 0; }
figure img { width: 100%; height: auto; }
table { border-collapse: collapse; width: 100%; max-width: 720px; margin-top: 1em; }
td, th { border-bottom: 1px solid #ddd; padding: 0.35em 0.5em; text-align: left; }
td.value { text-align: right; white-space: nowrap; }
'''


def render(f, since=None, until=None):
    charts = ''.join('<figure><img alt="%s" src="%s"></figure>\n' % (html.escape(name), uri)
                     for name, uri in _charts(f))
    table = ''.join('<tr><td>%s</td><td class="value">%s</td></tr>\n' % (html.escape(k), html.escape(v))
                    for k, v in table_rows(f))
    return ('<!DOCTYPE html>\n<html lang="en"><head><meta charset="utf-8">\n'
            '<meta name="viewport" content="width=device-width, initial-scale=1">\n'
            '<title>Downloads: players\' reports</title>\n<style>%s</style></head>\n<body>\n'
            '<h1>Downloads: players\' reports</h1>\n<p class="period">%s</p>\n'
            '<p class="saving">Other players sent <strong>%.1f %%</strong> of the %.1f MiB that players '
            'downloaded: bytes the operator\'s servers did not send. Mirrors sent %.1f %%, the operator\'s '
            'seeders %.1f %%.</p>\n'
            '<div class="charts">\n%s</div>\n<h2>Figures</h2>\n<table>\n%s</table>\n</body></html>\n'
            % (STYLE, html.escape(_period_text(since, until)), f.operator_saving, _mib(f.total_bytes),
               dict(f.shares)['mirrors'], dict(f.shares)["operator's peers"], charts, table))


def write(store, path, since=None, until=None):
    figures = fig.compute(store.rows(since, until))
    page = render(figures, since, until)
    with open(path, 'w', encoding='utf-8') as out:
        out.write(page)
    return figures
