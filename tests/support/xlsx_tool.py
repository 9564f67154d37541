"""Independent .xlsx reader and writer for the tests (Debian's python3-openpyxl).

  xlsx_tool.py dump FILE            prints the first sheet as JSON
  xlsx_tool.py make FILE SPEC.json  writes a workbook (shared strings) from a JSON spec
  xlsx_tool.py edit IN OUT SPEC.json copies a zip, dropping or replacing parts
"""
import json
import sys
import zipfile


def dump(path):
    import openpyxl
    wb = openpyxl.load_workbook(path)
    ws = wb.worksheets[0]
    cells = []
    for row in ws.iter_rows():
        for c in row:
            if c.value is None:
                continue
            cells.append([c.row - 1, c.column - 1, c.data_type, c.value])
    header = []
    for c in next(ws.iter_rows(min_row=1, max_row=1), []):
        header.append({
            "col": c.column - 1,
            "fill": c.fill.fill_type,
            "fg": c.fill.fgColor.rgb if c.fill.fgColor is not None else None,
            "font": c.font.color.rgb if c.font is not None and c.font.color is not None else None,
        })
    widths = {}
    for key, dim in ws.column_dimensions.items():
        if dim.width:
            widths[key] = dim.width
    out = {
        "sheets": wb.sheetnames,
        "max_row": ws.max_row,
        "max_col": ws.max_column,
        "cells": cells,
        "header": header,
        "widths": widths,
    }
    print(json.dumps(out, ensure_ascii=False, default=str))


def make(path, spec_path):
    import openpyxl
    with open(spec_path, encoding="utf-8") as f:
        spec = json.load(f)
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = spec.get("title", "Sheet1")
    for r, row in enumerate(spec.get("rows", [])):
        for c, v in enumerate(row):
            if v is not None:
                ws.cell(row=r + 1, column=c + 1, value=v)
    for name in spec.get("more_sheets", []):
        other = wb.create_sheet(name)
        other.cell(row=1, column=1, value="other sheet " + name)
    wb.save(path)
    if spec.get("move_last_first"):
        # Lists the last sheet first in workbook.xml, so that the first sheet in
        # workbook order is not the part sheet1.xml.
        import re
        with zipfile.ZipFile(path) as z:
            parts = {n: z.read(n) for n in z.namelist()}
        wbxml = parts["xl/workbook.xml"].decode("utf-8")
        sheets = re.findall(r"<sheet [^>]*/>", wbxml)
        reordered = "".join([sheets[-1]] + sheets[:-1])
        wbxml = wbxml.replace("".join(sheets), reordered)
        parts["xl/workbook.xml"] = wbxml.encode("utf-8")
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
            for n, b in parts.items():
                z.writestr(n, b)


def edit(src, dst, spec_path):
    with open(spec_path, encoding="utf-8") as f:
        spec = json.load(f)
    drop = set(spec.get("drop", []))
    replace = spec.get("replace", {})
    with zipfile.ZipFile(src) as zin, zipfile.ZipFile(dst, "w", zipfile.ZIP_DEFLATED) as zout:
        for n in zin.namelist():
            if n in drop:
                continue
            data = replace[n].encode("utf-8") if n in replace else zin.read(n)
            zout.writestr(n, data)


if __name__ == "__main__":
    cmd = sys.argv[1]
    if cmd == "dump":
        dump(sys.argv[2])
    elif cmd == "make":
        make(sys.argv[2], sys.argv[3])
    elif cmd == "edit":
        edit(sys.argv[2], sys.argv[3], sys.argv[4])
    else:
        sys.exit("unknown command " + cmd)
