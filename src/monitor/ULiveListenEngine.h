#pragma once
// The monitoring page's engine on the live-listening audio layer: RTP from the
// device on a local port, decoded and played on the sound card.
#include <memory>

#include "monitor/UListenEngine.h"

// The engine the program listens with (the sound card's output).
std::unique_ptr<IListenEngine> MakeLiveListenEngine();
