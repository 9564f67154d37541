#pragma once
// The tests' independent .xlsx reader and writer: tests/support/xlsx_tool.py run by
// Debian's /usr/bin/python3 with openpyxl.
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <string>

namespace xlsxtool {

// The first sheet of path as openpyxl reads it: "sheets", "max_row", "max_col",
// "cells" ([row, col, type, value], 0-based), "header" ([{col, fill, fg, font}]),
// "widths" ({"A": width}). An object with "error" when the tool failed.
QJsonObject Dump(const std::string& path);
// Writes a workbook from spec ({"rows": [[...]], "more_sheets": [...], "move_last_first": bool}).
bool Make(const std::string& path, const QJsonObject& spec, QString* error = nullptr);
// Copies a zip, leaving out the parts of spec["drop"] and replacing those of spec["replace"].
bool Edit(const std::string& in, const std::string& out, const QJsonObject& spec, QString* error = nullptr);

// The value of the cell (row, col) in a Dump, and its openpyxl type ("n", "s", "b");
// an empty type when the cell is missing.
QJsonValue Cell(const QJsonObject& dump, int row, int col, QString* type = nullptr);

}  // namespace xlsxtool
