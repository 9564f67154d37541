#pragma once
// Gettext catalogues made by a test: a .mo file of given entries, and the
// program's domain bound to them for a scope.
#include <map>
#include <string>

namespace testcat {

// Writes a catalogue (.mo) of the entries (original -> translation, UTF-8).
void WriteCatalogue(const std::string& path, const std::map<std::string, std::string>& entries);

// Uses the catalogues of folder in language lang for the domain "default";
// puts the previous binding, language and locale back.
class ScopedCatalogue {
 public:
  ScopedCatalogue(const std::string& folder, const char* lang);
  ~ScopedCatalogue();
  ScopedCatalogue(const ScopedCatalogue&) = delete;
  ScopedCatalogue& operator=(const ScopedCatalogue&) = delete;

 private:
  std::string previousDir_, previousLanguage_, previousLocale_;
  bool hadLanguage_ = false;
};

}  // namespace testcat
