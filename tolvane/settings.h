// The converter's settings: per product, in "TolvaneSetup.config" of the
// per-user settings folder, each part's scrambling mark, scrambler choice and
// source file and the output name (TSetup); across products, the last source
// and output folders under the registry key "\Tolvane 2.0\" (TConfig). Both
// swallow file errors: a missing or unreadable file gives the defaults.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "ostrel/products/product.h"
#include "platform/inifiles.h"
#include "platform/registry.h"

namespace tolvane {

class TSetup {
 public:
  // Reads the file when it exists. Without a settings folder the settings
  // live in memory only and nothing is written.
  TSetup();
  // The settings file ("" when there is no settings folder).
  const std::string& FileName() const { return FFileName; }

  static std::string SectionName(std::string_view modelName, uint8_t familyCode, uint8_t productCode,
                                 uint8_t protocolId);
  // Restores the parts' marks, scramblers and source files; returns the saved
  // output name. On an error the values read so far stay and the output name
  // is currentOutput.
  std::string LoadProduct(ostrel::TProduct& product, const std::string& currentOutput = {});
  // Stores the product's choices and the output name, then writes the file.
  void SaveProduct(const ostrel::TProduct& product, const std::string& outputName);

 private:
  std::string FFileName;
  std::unique_ptr<platform::TMemIniFile> FIni;
};

class TConfig {
 public:
  TConfig() = default;
  void Load();
  void Save();
  void Clear();

  std::string SourceDir;
  std::string OutputDir;

 private:
  platform::TRegistry FRegistry;
};

}  // namespace tolvane
