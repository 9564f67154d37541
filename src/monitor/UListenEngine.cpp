#include "monitor/UListenEngine.h"

bool TNullListenEngine::Start(const std::string& hostIp, uint16_t port, QString*) {
  host_ = hostIp;
  port_ = port;
  active_ = true;
  return true;
}

TListenEngineFactory ListenEngineFactory = [] { return std::make_unique<TNullListenEngine>(); };
