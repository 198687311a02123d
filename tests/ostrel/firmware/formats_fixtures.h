// Generators of small synthetic source files for the format reader tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace ostrel::test::fixtures {

inline void PutLE(std::string& s, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}
inline void PutBE(std::string& s, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}
inline void SetLE(std::string& s, size_t at, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// ---- CEF ---------------------------------------------------------------------

// ";" + the 17 content bytes (bytes 1..17) + CR LF.
inline std::string CefRecord(const std::string& content17, char cr = '\r', char lf = '\n') {
  std::string r = ";" + content17;
  r.resize(18, '\0');
  r += cr;
  r += lf;
  return r;
}

struct CefHeaderFields {
  uint8_t byte2 = 0x02, encryption = 0x5A, byte4 = 0x04;
  uint32_t count = 2;
  uint8_t byte11 = 0x0B, major = 1, minor = 2, build = 3, family = 0x21, product = 0x42;
};

inline std::string CefHeader(const CefHeaderFields& f) {
  std::string c(17, '\0');
  c[0] = 0x33;
  c[1] = static_cast<char>(f.byte2);
  c[2] = static_cast<char>(f.encryption);
  c[3] = static_cast<char>(f.byte4);
  c[4] = 'x';
  c[7] = static_cast<char>(f.count >> 16);
  c[8] = static_cast<char>(f.count >> 8);
  c[9] = static_cast<char>(f.count);
  c[10] = static_cast<char>(f.byte11);
  c[11] = static_cast<char>(f.major);
  c[12] = static_cast<char>(f.minor);
  c[13] = static_cast<char>(f.build);
  c[14] = static_cast<char>(0xAB);
  c[15] = static_cast<char>(f.family);
  c[16] = static_cast<char>(f.product);
  return CefRecord(c);
}

inline std::string CefAddress(uint32_t first, uint32_t last, std::string constant = "CEF", uint8_t marker = 0x59,
                              uint8_t endMarker = 0x2E) {
  std::string c;
  c += static_cast<char>(marker);
  PutBE(c, first, 3);
  PutBE(c, last, 3);
  c += constant.substr(0, 3);
  c.resize(16, '\x77');
  c += static_cast<char>(endMarker);
  return CefRecord(c);
}

// Payload record k with bytes seed + k*16 + i.
inline std::string CefPayload(int k, uint8_t byte1 = 0, uint8_t seed = 0) {
  std::string c;
  c += static_cast<char>(byte1);
  for (int i = 0; i < 16; ++i) c += static_cast<char>(seed + k * 16 + i);
  return CefRecord(c);
}

// One section: header, address record, count - 2 payload records.
inline std::string CefSection(CefHeaderFields f, uint32_t first, uint32_t last, uint8_t seed = 0) {
  std::string s = CefHeader(f) + CefAddress(first, last);
  for (uint32_t k = 0; k + 2 < f.count; ++k) s += CefPayload(static_cast<int>(k), 0, seed);
  return s;
}

// ---- Console BIN and RFS BIN -------------------------------------------------

struct BinEntry {
  uint8_t id, code, a, b;
  uint32_t start;
  uint16_t size;
  uint8_t flags;
};

inline std::string ConsoleBin(uint8_t level, uint8_t v47, uint8_t v48, uint8_t v49, uint8_t layout,
                              const std::vector<BinEntry>& entries, const std::string& data = "DATA") {
  std::string s(46, '\0');
  for (int i = 0; i < 46; ++i) s[static_cast<size_t>(i)] = static_cast<char>(0xA0 + i);
  s += static_cast<char>(level);
  s += static_cast<char>(v47);
  s += static_cast<char>(v48);
  s += static_cast<char>(v49);
  s += static_cast<char>(layout);
  s += static_cast<char>(entries.size());
  for (const BinEntry& e : entries) {
    s += static_cast<char>(e.id);
    s += static_cast<char>(e.code);
    s += static_cast<char>(e.a);
    s += static_cast<char>(e.b);
    PutLE(s, e.start, 4);
    PutLE(s, e.size, 2);
    s += static_cast<char>(e.flags);
  }
  return s + data;
}

inline std::string RfsBin(uint8_t a, uint8_t b, uint8_t c, uint8_t d, size_t size = 64) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>(i * 7 + 1);
  s[46] = static_cast<char>(a);
  s[47] = static_cast<char>(b);
  s[48] = static_cast<char>(c);
  s[49] = static_cast<char>(d);
  return s;
}

// ---- MPR ---------------------------------------------------------------------

// An image of size bytes: byte at offset o of language block i is i*16 + (o & 15),
// info bytes 0xFFFD..0xFFFF = setId, major, minor; names at size - 0x10000.
inline std::string MprImage(size_t size, uint8_t setId, uint8_t major, uint8_t minor,
                            const std::vector<std::string>& names) {
  std::string s(size, '\0');
  for (size_t o = 0x30000; o < 0x40000 && o < size; ++o) s[o] = static_cast<char>(o * 3);
  for (int i = 0; i < 8; ++i)
    for (size_t o = 0; o < 0x10000; ++o) {
      const size_t at = 0x40000 + static_cast<size_t>(i) * 0x10000 + o;
      if (at < size) s[at] = static_cast<char>(i * 16 + (o & 15));
    }
  if (size >= 0x40000) {
    s[0x3FFFD] = static_cast<char>(setId);
    s[0x3FFFE] = static_cast<char>(major);
    s[0x3FFFF] = static_cast<char>(minor);
  }
  if (size >= 0x10000)
    for (size_t i = 0; i < names.size() && i < 8; ++i) {
      std::string n = names[i];
      n.resize(16, ' ');
      s.replace(size - 0x10000 + 16 * i, 16, n);
    }
  return s;
}

// ---- STAPL -------------------------------------------------------------------

inline char SixBitChar(uint32_t v) {
  if (v < 10) return static_cast<char>('0' + v);
  if (v < 36) return static_cast<char>('A' + v - 10);
  if (v < 62) return static_cast<char>('a' + v - 36);
  return v == 62 ? '_' : '@';
}

// Packs fields least significant bit first into 6-bit characters.
class BitWriter {
 public:
  void Put(uint64_t value, int bits) {
    for (int i = 0; i < bits; ++i) FBits.push_back(static_cast<uint8_t>((value >> i) & 1));
  }
  std::string Text() const {
    std::string s;
    for (size_t i = 0; i < FBits.size(); i += 6) {
      uint32_t v = 0;
      for (size_t b = 0; b < 6 && i + b < FBits.size(); ++b) v |= static_cast<uint32_t>(FBits[i + b]) << b;
      s += SixBitChar(v);
    }
    return s;
  }

 private:
  std::vector<uint8_t> FBits;
};

inline int BitsFor(int64_t v) {
  int w = 0;
  while (v > 0) {
    ++w;
    v >>= 1;
  }
  return w;
}

// The oracle compressor: greedy longest match (overlap allowed), else a
// literal of up to three bytes.
inline std::string CompressArray(const std::vector<uint8_t>& data) {
  BitWriter w;
  w.Put(data.size(), 32);
  size_t i = 0;
  while (i < data.size()) {
    size_t bestLen = 0, bestOff = 0;
    const size_t window = std::min<size_t>(i, 8191);
    for (size_t off = 1; off <= window; ++off) {
      size_t len = 0;
      while (len < 255 && i + len < data.size() && data[i - off + len] == data[i + len]) ++len;
      if (len > bestLen) {
        bestLen = len;
        bestOff = off;
      }
    }
    if (bestLen >= 4) {
      w.Put(1, 1);
      w.Put(bestOff, BitsFor(static_cast<int64_t>(window)));
      w.Put(bestLen, 8);
      i += bestLen;
    } else {
      w.Put(0, 1);
      uint32_t lit = 0;
      for (int b = 0; b < 3; ++b)
        if (i + static_cast<size_t>(b) < data.size()) lit |= static_cast<uint32_t>(data[i + static_cast<size_t>(b)]) << (8 * b);
      w.Put(lit, 24);
      i += 3;
    }
  }
  return w.Text();
}

inline std::string StaplFile(const std::string& idcode, const std::string& bsr, const std::string& rlock,
                             const std::string& data) {
  std::string s;
  s += "NOTE \"CREATOR\" \"test\";\r\n";
  if (!idcode.empty()) s += "NOTE \"IDCODE\" \"" + idcode + "\";\r\n";
  s += "\r\n";
  if (!bsr.empty()) s += "BOOLEAN BSRPATTERN[" + bsr + ";\r\n";
  if (!rlock.empty()) s += "BOOLEAN RLOCK[" + rlock + ";\r\n";
  if (!data.empty()) s += "BOOLEAN DATASTREAM[" + data + ";\r\n";
  s += "ACTION PROGRAM = DO_PROGRAM;\r\n";
  return s;
}

// ---- WAV and audio BIN -------------------------------------------------------

inline std::string WavChunk(const std::string& name, const std::string& data) {
  std::string s = name;
  PutLE(s, data.size(), 4);
  return s + data;
}

inline std::string Wav(const std::vector<std::string>& chunks, const std::string& riff = "RIFF",
                       const std::string& wave = "WAVE") {
  std::string body;
  for (const auto& c : chunks) body += c;
  std::string s = riff;
  PutLE(s, body.size() + 4, 4);
  return s + wave + body;
}

inline std::string FmtPcm8() {
  std::string f;
  PutLE(f, 1, 2);
  PutLE(f, 1, 2);
  PutLE(f, 8000, 4);
  PutLE(f, 8000, 4);
  PutLE(f, 1, 2);
  PutLE(f, 8, 2);
  return f;
}

// ---- CSK ---------------------------------------------------------------------

struct CskRecord {
  std::string subKey;  // two characters
  std::string data;
};
struct CskKey {
  std::string key;  // two characters
  std::vector<CskRecord> records;
};

// Index form (header "CSK01\0") or list form (header all zero).
inline std::string CskFile(const std::vector<CskKey>& keys, bool listed) {
  std::string s = listed ? std::string(6, '\0') : std::string("CSK01\x01", 6);
  const size_t dirSize = listed ? 8 * (keys.size() + 1) : 6 * 4096;
  s.resize(6 + dirSize, '\0');
  for (size_t k = 0; k < keys.size(); ++k) {
    const CskKey& key = keys[k];
    const size_t recordsAt = s.size();
    std::string records(10 * key.records.size(), '\0');
    s += records;
    for (size_t r = 0; r < key.records.size(); ++r) {
      const size_t dataAt = s.size();
      s += key.records[r].data;
      const size_t at = recordsAt + 10 * r;
      s[at] = key.records[r].subKey[1];
      s[at + 1] = key.records[r].subKey[0];
      SetLE(s, at + 2, dataAt, 4);
      SetLE(s, at + 6, key.records[r].data.size(), 4);
    }
    const uint16_t count = static_cast<uint16_t>(key.records.size());
    if (listed) {
      const size_t at = 6 + 8 * k;
      s[at] = key.key[0];
      s[at + 1] = key.key[1];
      SetLE(s, at + 2, recordsAt, 4);
      SetLE(s, at + 6, count, 2);
    } else {
      const size_t number = static_cast<size_t>((key.key[0] - 0x20) * 64 + (key.key[1] - 0x20));
      const size_t at = 6 + 6 * number;
      SetLE(s, at, recordsAt, 4);
      SetLE(s, at + 4, count, 2);
    }
  }
  return s;
}

// A 132-byte version record with the version bytes at 43, 44 and the type at 47.
inline std::string CskVersionRecord(uint8_t major, uint8_t minor, uint8_t type, size_t size = 132) {
  std::string r(size, '\0');
  const std::string t1 = "VERS", t2 = "Touch keypad media";
  for (size_t i = 0; i < size; ++i) {
    if (i < 4) r[i] = t1[i];
    else if (i < 4 + t2.size()) r[i] = t2[i - 4];
  }
  if (size > 40) r[40] = 0x25;
  if (size > 41) r[41] = 0x99;
  if (size > 43) r[43] = static_cast<char>(major);
  if (size > 44) r[44] = static_cast<char>(minor);
  if (size > 47) r[47] = static_cast<char>(type);
  if (size > 56) r[56] = 0x10;
  if (size > 100) r[100] = 'Z';
  return r;
}

// ---- Robustness helpers -------------------------------------------------------

// n copies of the bytes, each with one to four random bytes changed.
inline std::vector<std::string> Flipped(const std::string& bytes, int n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::string> out;
  if (bytes.empty()) return out;
  for (int i = 0; i < n; ++i) {
    std::string b = bytes;
    const int changes = 1 + static_cast<int>(rng() % 4);
    for (int c = 0; c < changes; ++c) b[rng() % b.size()] = static_cast<char>(rng());
    out.push_back(std::move(b));
  }
  return out;
}

}  // namespace ostrel::test::fixtures
