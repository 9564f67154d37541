#pragma once
// Puts an embedded page into the widget that hosts it and brings it to the
// front: into the host's stacked layout when it has one, into its other
// layout, or, without a layout, sized to the host's whole area.
class QWidget;

void EmbedPage(QWidget* host, QWidget* page);
