/*
 * Reads and writes whole files in binary mode, so line ends and zero bytes pass through unchanged.
 */
#include "support/WholeFile.h"

#include <fstream>
#include <sstream>

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteWholeFile(const std::string& path, const std::string& s) { std::ofstream(path, std::ios::binary) << s; }
