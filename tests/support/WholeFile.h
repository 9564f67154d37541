#pragma once
// Whole files as bytes, for tests that check what the program wrote.
#include <filesystem>
#include <string>

// The bytes of the file; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);
inline std::string ReadWholeFile(const std::filesystem::path& path) { return ReadWholeFile(path.string()); }
// Creates or replaces the file with the bytes s.
void WriteWholeFile(const std::string& path, const std::string& s);
