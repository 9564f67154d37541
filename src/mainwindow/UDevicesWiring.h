#pragma once
// Connects the device page and the customer dialog's dial buttons to the
// record browser's recording names and to the main window's dial pad.
class TDialPad;

// The device page's RecFileQueue items come from the record browser's naming.
void WireDevicePageHooks();
// The customer dialog's dial buttons dial through pad (nullptr: they do nothing).
void WireDialPad(TDialPad* pad);
