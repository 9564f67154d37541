#include "support/Catalogue.h"

#include <libintl.h>

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "common/Util.h"

namespace testcat {

void WriteCatalogue(const std::string& path, const std::map<std::string, std::string>& entries) {
  // Entry 0 is the catalogue's header (empty id); the ids are sorted bytewise,
  // as the map keeps them.
  std::vector<std::pair<std::string, std::string>> all;
  all.emplace_back("", "Content-Type: text/plain; charset=UTF-8\n");
  for (const auto& e : entries) all.push_back(e);
  const uint32_t n = static_cast<uint32_t>(all.size());
  const uint32_t ids = 28, texts = ids + 8 * n;
  uint32_t data = texts + 8 * n;
  std::string strings;
  auto u32 = [](std::string& out, uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
  std::string idTable, textTable;
  for (const auto& e : all) {
    u32(idTable, static_cast<uint32_t>(e.first.size()));
    u32(idTable, data + static_cast<uint32_t>(strings.size()));
    strings += e.first + '\0';
  }
  for (const auto& e : all) {
    u32(textTable, static_cast<uint32_t>(e.second.size()));
    u32(textTable, data + static_cast<uint32_t>(strings.size()));
    strings += e.second + '\0';
  }
  std::string out;
  for (uint32_t v : {0x950412deu, 0u, n, ids, texts, 0u, 0u}) u32(out, v);
  out += idTable + textTable + strings;
  std::ofstream(path, std::ios::binary) << out;
}

ScopedCatalogue::ScopedCatalogue(const std::string& folder, const char* lang) {
  const char* bound = bindtextdomain("default", nullptr);
  previousDir_ = bound ? bound : "";
  const char* language = std::getenv("LANGUAGE");
  hadLanguage_ = language != nullptr;
  if (language) previousLanguage_ = language;
  previousLocale_ = setlocale(LC_MESSAGES, nullptr);
  setenv("LANGUAGE", lang, 1);
  setlocale(LC_MESSAGES, "C.UTF-8");  // not "C": there gettext never translates
  InitTranslation(folder);
}

ScopedCatalogue::~ScopedCatalogue() {
  if (hadLanguage_)
    setenv("LANGUAGE", previousLanguage_.c_str(), 1);
  else
    unsetenv("LANGUAGE");
  setlocale(LC_MESSAGES, previousLocale_.c_str());
  bindtextdomain("default", previousDir_.empty() ? nullptr : previousDir_.c_str());
}

}  // namespace testcat
