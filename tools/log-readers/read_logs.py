#!/usr/bin/env python3
"""Reads the raw-data viewer's log files without any of the program's code and
prints what it found as JSON.

  read_logs.py kvd FILE          sample log: header values and runs of rows
  read_logs.py measurement FILE  measurement log: the header and one dict per row
  read_logs.py scanline FILE     scan-line log: one dict per block

The formats are described in docs/raw-data-logs.md.
"""
import csv
import json
import sys


def read_kvd(path):
    header, runs, run = {}, [], None
    with open(path, newline='') as f:
        text = f.read()
    for line in text.split('\r\n'):
        if line == '':
            continue
        if line.startswith('#'):
            body = line[1:].strip()
            if body == 'start':
                run = {'rows': [], 'end': None}
                runs.append(run)
            elif body in ('end', 'abort'):
                run['end'] = body
                run = None
            elif ':' in body:
                key, value = body.split(':', 1)
                header[key.strip()] = value.strip()
            else:
                header['columns'] = body.split()
            continue
        columns = line.split()
        row = [float(columns[0]), int(columns[1])] + [float(c) for c in columns[2:]]
        run['rows'].append(row)
    return {'header': header, 'runs': runs, 'crlf': '\n' not in text.replace('\r\n', '')}


def read_measurement(path):
    with open(path, newline='') as f:
        rows = list(csv.reader(f, delimiter='\t', lineterminator='\r\n'))
    header, body = rows[0], rows[1:]
    return {'header': header, 'rows': [dict(zip(header, r)) for r in body]}


def read_scanline(path):
    with open(path, newline='') as f:
        lines = f.read().split('\r\n')
    blocks, block, in_data = [], None, False
    for line in lines:
        if line.startswith('# ---') and (block is None or in_data):
            block = {'comments': [], 'keys': {}, 'rows': []}
            blocks.append(block)
            in_data = False
        if line.startswith('#'):
            block['comments'].append(line)
        elif line == 'Data=':
            in_data = True
        elif in_data and ')' in line:
            index, rest = line.split(')', 1)
            values = rest.split()
            block['rows'].append([int(index), int(values[0])] + [float(v) for v in values[1:]])
        elif '=' in line:
            key, value = line.split('=', 1)
            block['keys'][key] = value
    return {'blocks': blocks}


def main():
    kind, path = sys.argv[1], sys.argv[2]
    reader = {'kvd': read_kvd, 'measurement': read_measurement, 'scanline': read_scanline}[kind]
    json.dump(reader(path), sys.stdout)


if __name__ == '__main__':
    main()
