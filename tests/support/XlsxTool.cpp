/*
 * Runs a Python script once per call to read, make or alter workbooks. Arguments go on the command
 * line, larger specs through a temporary JSON file, and results come back as JSON on standard
 * output. Cell then searches such a result without starting a process.
 */
#include "support/XlsxTool.h"

#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryFile>

#include <functional>

namespace xlsxtool {

namespace {

QString Script() { return QStringLiteral(TOLVEK_SOURCE_DIR "/tests/support/xlsx_tool.py"); }

bool Run(const QStringList& args, QByteArray& out, QString* error) {
  QProcess p;
  p.start(QStringLiteral("/usr/bin/python3"), QStringList{Script()} + args);
  // waitForFinished is also false when the interpreter cannot start or needs more than two
  // minutes.
  if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    if (error) *error = QString::fromUtf8(p.readAllStandardError());
    return false;
  }
  out = p.readAllStandardOutput();
  return true;
}

bool WithSpec(const QJsonObject& spec, const std::function<bool(const QString&)>& fn) {
  QTemporaryFile f;
  if (!f.open()) return false;
  f.write(QJsonDocument(spec).toJson());
  // Without the flush the script could read a file still missing buffered bytes.
  f.flush();
  // The file is deleted on return, so fn must wait for the script, as Run does.
  return fn(f.fileName());
}

}  // namespace

QJsonObject Dump(const std::string& path) {
  QByteArray out;
  QString err;
  if (!Run({"dump", QString::fromStdString(path)}, out, &err)) return QJsonObject{{"error", err}};
  // Output that is not a JSON object yields an empty object.
  return QJsonDocument::fromJson(out).object();
}

bool Make(const std::string& path, const QJsonObject& spec, QString* error) {
  return WithSpec(spec, [&](const QString& specFile) {
    QByteArray out;
    return Run({"make", QString::fromStdString(path), specFile}, out, error);
  });
}

bool Edit(const std::string& in, const std::string& out, const QJsonObject& spec, QString* error) {
  return WithSpec(spec, [&](const QString& specFile) {
    QByteArray o;
    return Run({"edit", QString::fromStdString(in), QString::fromStdString(out), specFile}, o, error);
  });
}

QJsonValue Cell(const QJsonObject& dump, int row, int col, QString* type) {
  for (const QJsonValue& v : dump.value("cells").toArray()) {
    const QJsonArray c = v.toArray();
    if (c.at(0).toInt() == row && c.at(1).toInt() == col) {
      if (type) *type = c.at(2).toString();
      return c.at(3);
    }
  }
  if (type) type->clear();
  // Undefined marks a missing cell, distinct from one present with a null value.
  return QJsonValue(QJsonValue::Undefined);
}

}  // namespace xlsxtool
