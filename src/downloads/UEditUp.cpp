#include "downloads/UEditUp.h"

TFormEditUp* FormEditUp = nullptr;

TFormEditUp::TFormEditUp(QWidget* parent) : QDialog(parent) { setObjectName("FormEditUp"); }

TFormEditUp::~TFormEditUp() = default;
