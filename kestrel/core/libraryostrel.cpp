#include "kestrel/core/libraryostrel.h"

#include "platform/dynlib.h"

namespace kestrel {

namespace {

// A text for the library: a length-prefixed copy of at most 255 characters.
platform::ShortString Short(const std::string& text) { return platform::ShortString(text); }

int32_t Length(const std::string& text) { return static_cast<int32_t>(text.size()); }

#define KESTREL_OSTREL_COUNT(name) +1
static_assert((0 KESTREL_OSTREL_BOUND_FUNCTIONS(KESTREL_OSTREL_COUNT)) == kOstrelBoundFunctionCount);
#undef KESTREL_OSTREL_COUNT

}  // namespace

// A library name ("Ostrel2.dll") is taken as its file in the program's folder, so
// the texts always name the file that was tried.
TLibraryOstrel::TLibraryOstrel(const std::string& path)
    : TLibraryWrapper(platform::ProgramLibraryPath(path), "TLibraryOstrel") {
  // A missing function raises; the base's destructor then frees the library.
  if (!TLibraryWrapper::GetHandle()) return;
#define KESTREL_OSTREL_BIND(name) F_##name = GetProcAs<decltype(&::name)>(#name, true);
  KESTREL_OSTREL_BOUND_FUNCTIONS(KESTREL_OSTREL_BIND)
#undef KESTREL_OSTREL_BIND
}

uint8_t TLibraryOstrel::UpdateScanMulti(TComParameters* parameters, const TCOMPortList& ports) {
  return F_UpdateScanMulti(parameters, ports.data(), static_cast<int32_t>(ports.size()));
}

uint8_t TLibraryOstrel::UpdateProg(TComParameters* parameters, const std::string& path, TProductInfoList* products) {
  return F_UpdateProg(parameters, path.data(), Length(path), products);
}

bool TLibraryOstrel::UpdateProductMatchCUF(TVersion* version, uint8_t family, uint8_t productCode,
                                           const std::string& fileName, const std::string& serial, uint8_t major,
                                           uint8_t minor) {
  const platform::ShortString s = Short(serial);
  return F_UpdateProductMatchCUF(version, family, productCode, fileName.data(), Length(fileName), &s, major, minor);
}

bool TLibraryOstrel::UpdateProductMatchCEF(TVersion* version, uint8_t family, uint8_t productCode,
                                           const std::string& fileName) {
  return F_UpdateProductMatchCEF(version, family, productCode, fileName.data(), Length(fileName));
}

void TLibraryOstrel::UpdateProgOnLoginResult(const std::string& id, const std::string& password, bool cancelled) {
  const platform::ShortString i = Short(id), p = Short(password);
  F_UpdateProgOnLoginResult(&i, &p, cancelled);
}

void TLibraryOstrel::UpdateInitiateModuleListRetreival(int32_t first, int32_t last, const std::string& user,
                                                       const std::string& password, bool flag) {
  const platform::ShortString u = Short(user), p = Short(password);
  F_UpdateInitiateModuleListRetreival(first, last, &u, &p, flag ? 1 : 0);
}

bool TLibraryOstrel::UpdateLogin(const std::string& user, const std::string& password) {
  const platform::ShortString u = Short(user), p = Short(password);
  return F_UpdateLogin(&u, &p);
}

bool TLibraryOstrel::UpdateAddProduct(TProductInfo* info, const std::string& name) {
  const platform::ShortString n = Short(name);
  return F_UpdateAddProduct(info, &n);
}

bool TLibraryOstrel::UpdateLoginV2(const std::string& user, const std::string& password) {
  const platform::ShortString u = Short(user), p = Short(password);
  return F_UpdateLoginV2(&u, &p);
}

bool TLibraryOstrel::UpdateLoginUnified(const std::string& user, const std::string& password, bool flag) {
  const platform::ShortString u = Short(user), p = Short(password);
  return F_UpdateLoginUnified(&u, &p, flag ? 1 : 0);
}

bool TLibraryOstrel::UpdateOpenListeningSocketUnified(const std::string& first, const std::string& second,
                                                      bool flag) {
  const platform::ShortString f = Short(first), s = Short(second);
  return F_UpdateOpenListeningSocketUnified(&f, &s, flag ? 1 : 0);
}

std::shared_ptr<ILibraryOstrel> BindOstrel(const std::string& path) { return std::make_shared<TLibraryOstrel>(path); }

}  // namespace kestrel
