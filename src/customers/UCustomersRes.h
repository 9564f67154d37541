#pragma once
// The pictures of the customer dialog and the call pop-up (customers.qrc).
#include <QPixmap>
#include <QSize>

// Registers the resources of this library; safe to call more than once.
void InitCustomersResources();
// A picture of customers.qrc ("call_in.svg", "call_out.svg", "CallIn.svg",
// "CallOut.svg") drawn at the given size.
QPixmap CustomersPicture(const char* name, QSize size);
