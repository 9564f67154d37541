#pragma once
// The small pictures of the main window's grids, drawn by the program itself:
// edit and delete of the customer grid; download, play and play-list of the
// record grid's option column in three looks (plain, on the current row, on a
// grey-banded row), the download one also on the device page.
#include <QPixmap>

struct TFrameIcons {
  QPixmap FDeleteIcon;
  QPixmap FEditIcon;
  QPixmap FPlayIcon;
  QPixmap FDownloadIcon;
  QPixmap FPlayIconSel;
  QPixmap FDownloadIconSel;
  QPixmap FPlayIconGray;
  QPixmap FDownloadIconGray;
  QPixmap FPlayListIcon;
  QPixmap FPlayListIconSel;
  QPixmap FPlayListIconGray;
};

// Side of every picture in pixels.
inline constexpr int FrameIconSize = 16;
// Background of the pictures for the grid's current row and for a grey band.
inline constexpr unsigned FrameIconSelBackground = 0xB6CAEA;   // RGB 182, 202, 234
inline constexpr unsigned FrameIconGrayBackground = 0xE6E6E6;  // RGB 230, 230, 230

// Draws all eleven pictures (needs a GUI application object).
TFrameIcons DrawFrameIcons();
