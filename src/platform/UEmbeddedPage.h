#pragma once
// Borderless pages shown inside a container of the main window: the page
// fills the container's whole client area and follows its size. When the
// container has a stacked layout the page is added to it and made current.
class QWidget;

// Makes page a child of container that fills it, without a frame or title;
// again for the same page and container, nothing changes.
void EmbedPage(QWidget* page, QWidget* container);
// Shows an embedded page and brings it in front of the container's other pages.
void ShowEmbeddedPage(QWidget* page);
