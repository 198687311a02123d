// Runs the openssl command-line tool as an independent oracle for cipher tests.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace testutil {

// The shell's exit status is 0 only when the tool is found on the PATH.
inline bool HaveOpenssl() { return std::system("command -v openssl >/dev/null 2>&1") == 0; }

inline std::string ToHex(const uint8_t* data, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[data[i] >> 4];
    s += digits[data[i] & 15];
  }
  return s;
}

inline std::string ToHex(const std::vector<uint8_t>& v) { return ToHex(v.data(), v.size()); }

inline std::vector<uint8_t> FromHex(const std::string& h) {
  std::vector<uint8_t> out;
  // Stops before an unpaired last digit, so "0A1" gives the single byte 0A. A pair that does not
  // start with a hex number makes stoul throw.
  for (size_t i = 0; i + 1 < h.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoul(h.substr(i, 2), nullptr, 16)));
  return out;
}

// "openssl enc <args> -in <input> -out <output>"; nullopt when the tool fails.
inline std::optional<std::vector<uint8_t>> OpensslEnc(const std::string& args, const std::vector<uint8_t>& input) {
  // An empty TMPDIR counts as unset and falls back to /tmp.
  const char* tmp = std::getenv("TMPDIR");
  std::string base = std::string(tmp && *tmp ? tmp : "/tmp") + "/kestrel_ossl_XXXXXX";
  std::vector<char> name(base.begin(), base.end());
  // mkstemp replaces the X characters in place, so it needs a writable, null-terminated buffer.
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) return std::nullopt;
  // Only the unique name is needed; the stream below reopens the file.
  close(fd);
  const std::string in = name.data();
  const std::string out = in + ".out";
  {
    // The inner scope closes the stream, which flushes the input to disk before openssl reads it.
    std::ofstream f(in, std::ios::binary);
    f.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
  }
  // args goes in unquoted, so the shell splits it into separate options.
  const std::string cmd = "openssl enc " + args + " -in '" + in + "' -out '" + out + "' 2>/dev/null";
  const int rc = std::system(cmd.c_str());
  std::optional<std::vector<uint8_t>> result;
  // A successful run with no output gives an empty vector, which differs from nullopt.
  if (rc == 0) {
    std::ifstream f(out, std::ios::binary);
    result.emplace(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  // Both files are removed whether or not the tool succeeded.
  std::remove(in.c_str());
  std::remove(out.c_str());
  return result;
}

}  // namespace testutil
