/*
 * Assigns file-reading functions to static hooks of the part classes, so that those classes can
 * load source files through a hook without naming the reader.
 */
#include "ostrel/firmware/sourcereaders.h"

#include "ostrel/firmware/filebin.h"
#include "ostrel/firmware/filebinrfs.h"
#include "ostrel/firmware/filecsk.h"
#include "ostrel/firmware/filempr.h"
#include "ostrel/firmware/filestp.h"
#include "ostrel/firmware/hexfile.h"
#include "ostrel/firmware/part.h"

namespace ostrel {

void InstallSourceReaders() {
  InstallHexLoader();
  // The file is parsed into a local reader and assigned only on success; a failed load returns
  // false and leaves the caller's set unchanged. The RFS, audio and FPGA hooks below follow the
  // same pattern.
  TFlash::MPRReader = [](const std::string& fileName, TLanguageGlyphonSet& set) {
    TFileMPR reader;
    if (!reader.LoadFromFile(fileName)) return false;
    set.Assign(reader.FSet);
    return true;
  };
  TFlashRFS::RFSReader = [](const std::string& fileName, TRFSLayout& layout) {
    TFileBIN_RFS reader;
    if (!reader.LoadFromFile(fileName)) return false;
    layout.Assign(reader.FLayout);
    return true;
  };
  TFlashAudio::BINReader = [](const std::string& fileName, TConsoleLayout& layout) {
    TFileBIN reader;
    if (!reader.LoadFromFile(fileName)) return false;
    layout.Assign(reader.FLayout);
    return true;
  };
  TFPGA::STPReader = [](const std::string& fileName, TSTPType& program) {
    TFileSTP reader;
    if (!reader.LoadFromFile(fileName)) return false;
    program.Assign(reader.FSTP);
    return true;
  };
  // Unlike the others, this hook hands the part itself to the loader.
  TSDCardCSK::CSKLoader = [](TSDCardCSK& part, const std::string& fileName, int32_t areaIndex) {
    return LoadSDCardCSK(part, fileName, areaIndex);
  };
}

}  // namespace ostrel
