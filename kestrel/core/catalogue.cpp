#include "kestrel/core/catalogue.h"

#include <stdexcept>

#include "kestrel/core/upgradeserver.h"
#include "platform/dynlib.h"
#include "platform/files.h"
#include "platform/inifiles.h"
#include "platform/stringlist.h"

namespace kestrel {

bool IsProgramFileName(std::string_view name) {
  return name == kProgramFileName || name == kEngineFileName || name == kUtilityFileName;
}

std::string LocalFileName(std::string_view name) {
  if (name == kEngineFileName) return platform::LibraryFileName(name);
  if (name == kProgramFileName) return "kestrel";
  if (name == kUtilityFileName) return "Tallowin";
  return std::string(name);
}

void TFTPProduct::Clear() { *this = TFTPProduct(); }

TFTPProduct& TFTPProductGroupVersion::Items(int32_t index) const {
  if (index < 0 || index >= Count()) throw std::runtime_error("TFTPProductGroupVersion access error");
  return *FItems[static_cast<size_t>(index)];
}

void TFTPProductGroupVersion::Add(const TFTPProduct& product) {
  FItems.push_back(std::make_unique<TFTPProduct>(product));
}

bool TFTPProductGroupVersion::HasLanguage(const std::string& language) const {
  for (const auto& p : FItems)
    if (p->Language == language) return true;
  return false;
}

void TFTPProductGroupVersion::Assign(const TFTPProductGroupVersion& other) {
  try {
    std::vector<std::unique_ptr<TFTPProduct>> items;
    for (const auto& p : other.FItems) items.push_back(std::make_unique<TFTPProduct>(*p));
    FItems = std::move(items);
    Version = other.Version;
  } catch (const std::exception&) {
    throw std::runtime_error("TFTPProductGroupVersion assignment error");
  }
}

TFTPProductGroupVersion& TFTPProductGroup::Items(int32_t index) const {
  if (index < 0 || index >= Count()) throw std::runtime_error("TFTPProductGroup access error");
  return *FItems[static_cast<size_t>(index)];
}

void TFTPProductGroup::Insert(int32_t index, std::unique_ptr<TFTPProductGroupVersion> version) {
  if (index < 0 || index > Count()) throw std::runtime_error("TFTPProductGroup access error");
  FItems.insert(FItems.begin() + index, std::move(version));
}

void TFTPProductGroup::Assign(const TFTPProductGroup& other) {
  try {
    std::vector<std::unique_ptr<TFTPProductGroupVersion>> items;
    for (const auto& v : other.FItems) {
      auto copy = std::make_unique<TFTPProductGroupVersion>();
      copy->Assign(*v);
      items.push_back(std::move(copy));
    }
    FItems = std::move(items);
    ProductCode = other.ProductCode;
    FamilyCode = other.FamilyCode;
    Checked = other.Checked;
    ChosenVersion = other.ChosenVersion;
    ChosenLanguage = other.ChosenLanguage;
  } catch (const std::exception&) {
    throw std::runtime_error("TFTPProductGroup assignment error");
  }
}

TFTPProductGroup& TFTPProductList::Items(int32_t index) const {
  if (index < 0 || index >= Count()) throw std::runtime_error("TFTPProductList access error");
  return *FItems[static_cast<size_t>(index)];
}

void TFTPProductList::Delete(int32_t index) {
  if (index < 0 || index >= Count()) throw std::runtime_error("TFTPProductList access error");
  FItems.erase(FItems.begin() + index);
}

void TFTPProductList::Assign(const TFTPProductList& other) {
  if (&other == this) return;
  try {
    std::vector<std::unique_ptr<TFTPProductGroup>> items;
    for (const auto& g : other.FItems) {
      auto copy = std::make_unique<TFTPProductGroup>();
      copy->Assign(*g);
      items.push_back(std::move(copy));
    }
    FItems = std::move(items);
  } catch (const std::exception&) {
    throw std::runtime_error("TFTPProductList assignment error");
  }
}

void TFTPProductList::Add(const TFTPProduct& product) {
  try {
    if (!product.ProgramEntry) {
      for (const auto& g : FItems) {
        if (g->ProgramEntry() || g->ProductCode != product.ProductCode || g->FamilyCode != product.FamilyCode)
          continue;
        // The version of its own, wherever it stands.
        for (int32_t i = 0; i < g->Count(); ++i) {
          TFTPProductGroupVersion& v = g->Items(i);
          if (v.Version.IsEqual(product.Version)) {
            if (!v.HasLanguage(product.Language)) v.Add(product);
            return;
          }
        }
        // A new version, before the first older one.
        int32_t at = 0;
        while (at < g->Count() && g->Items(at).Version.IsGreater(product.Version)) ++at;
        auto v = std::make_unique<TFTPProductGroupVersion>();
        v->Version = product.Version;
        v->Add(product);
        g->Insert(at, std::move(v));
        return;
      }
    }
    auto g = std::make_unique<TFTPProductGroup>();
    g->ProductCode = product.ProductCode;
    g->FamilyCode = product.FamilyCode;
    auto v = std::make_unique<TFTPProductGroupVersion>();
    v->Version = product.Version;
    v->Add(product);
    g->Insert(0, std::move(v));
    FItems.push_back(std::move(g));
  } catch (const std::exception&) {
    throw std::runtime_error("TFTPProduct addition error");
  }
}

namespace {

int ParseNumber(const std::string& text, int base, int max) {
  if (text.empty()) throw std::runtime_error("'" + text + "' is not a valid number");
  size_t used = 0;
  long value = -1;
  try {
    value = std::stol(text, &used, base);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != text.size() || value < 0 || value > max || text[0] == '+' || text[0] == '-')
    throw std::runtime_error("'" + text + "' is not a valid number");
  return static_cast<int>(value);
}

}  // namespace

ostrel::TVersion ParseCatalogueVersion(const std::string& text) {
  const size_t a = text.find('.');
  const size_t b = a == std::string::npos ? a : text.find('.', a + 1);
  if (b == std::string::npos) return {};
  return ostrel::TVersion(static_cast<uint8_t>(ParseNumber(text.substr(0, a), 10, 255)),
                          static_cast<uint8_t>(ParseNumber(text.substr(a + 1, b - a - 1), 10, 255)),
                          static_cast<uint8_t>(ParseNumber(text.substr(b + 1), 10, 255)));
}

uint8_t ParseCatalogueCode(const std::string& text) {
  if (text.size() < 2) throw std::runtime_error("'" + text + "' is not a valid code");
  return static_cast<uint8_t>(ParseNumber(text.substr(text.size() - 2), 16, 255));
}

bool ReadCatalogue(const std::string& fileName, const std::string& cufFolder, TFTPProductList& list,
                   TCatalogueReport* report) {
  list.Clear();
  try {
    platform::TMemIniFile ini(fileName);
    platform::TStringList sections;
    ini.ReadSections(sections);
    for (int32_t i = 0; i < sections.Count(); ++i) {
      const std::string s = sections.Strings(i);
      TFTPProduct p;
      auto read = [&](std::string_view key) { return ini.ReadString(s, key, ""); };
      if (i < 3) {
        p.ProgramEntry = true;
      } else {
        p.FamilyCode = ParseCatalogueCode(ini.ReadString(s, "Family", "0x00"));
        p.ProductCode = ParseCatalogueCode(ini.ReadString(s, "ID", "0x00"));
        p.Language = read("Language");
        p.File2 = read("File2");
        p.File3 = read("File3");
      }
      p.Name = read("Name");
      p.Description = read("Description");
      p.Version = ParseCatalogueVersion(read("Version"));
      p.Path = read("Path");
      p.File1 = read("File1");
      if (!IsPlainFileName(p.File1)) {
        if (report) report->RefusedNames.push_back(p.File1);
        continue;
      }
      if (!p.ProgramEntry && platform::FileExists(platform::IncludeTrailingPathDelimiter(cufFolder) + p.File1))
        continue;
      list.Add(p);
    }
    return true;
  } catch (const std::exception&) {
    list.Clear();
    return false;
  }
}

std::string FindProductFile(const std::string& catalogueFileName, const std::vector<std::string>& downloaded,
                            uint8_t productCode, uint8_t familyCode) {
  try {
    platform::TMemIniFile ini(catalogueFileName);
    platform::TStringList sections;
    ini.ReadSections(sections);
    for (const std::string& path : downloaded) {
      const std::string name = ServerFileName(path);
      for (int32_t i = 3; i < sections.Count(); ++i) {
        const std::string s = sections.Strings(i);
        if (ini.ReadString(s, "File1", "") != name) continue;
        if (ParseCatalogueCode(ini.ReadString(s, "ID", "0x00")) == productCode &&
            ParseCatalogueCode(ini.ReadString(s, "Family", "0x00")) == familyCode)
          return name;
      }
    }
  } catch (const std::exception&) {
  }
  return {};
}

}  // namespace kestrel
