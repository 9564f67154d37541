#pragma once
// Geometry of the one-line input dialog, kept apart from the widgets so that it
// can be checked without a window.
#include <QFontMetrics>
#include <QSize>
#include <QValidator>
#include <string_view>

// Multiply then divide with an exact 64-bit product, rounded to the nearest integer.
int MulDiv(int number, int numerator, int denominator);

// Average letter width and text height of a font ("A".."Z" + "a".."z" / 52).
QSize GetAveCharSize(const QFontMetrics& metrics);

struct InputBoxLayout {
  int noteLines = 0;  // T
  int clientWidth = 0, clientHeight = 0;
  int promptLeft = 0, promptTop = 0;
  int editLeft = 0, editTop = 0, editWidth = 0;
  int noteLeft = 0, noteTop = 0, noteWidth = 0;
  int buttonTop = 0, buttonWidth = 0, buttonHeight = 0;
  int okLeft = 0, cancelLeft = 0;
};

// Layout for units cx, cy and the note's GBK bytes.
InputBoxLayout ComputeInputBoxLayout(int cx, int cy, std::string_view noteGbk);

// Holds a line edit to a number of GBK bytes (the system's texts are GBK; a Chinese
// character takes two). Text beyond it is refused; fixup cuts it at a whole character.
class TGbkLengthValidator : public QValidator {
 public:
  explicit TGbkLengthValidator(int maxBytes, QObject* parent = nullptr)
      : QValidator(parent), maxBytes_(maxBytes) {}
  State validate(QString& input, int& pos) const override;
  void fixup(QString& input) const override;

 private:
  int maxBytes_;
};
