// The library's baud table, rate lists, the COM-port probe and the
// library-wide list of free ports.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace ostrel {

using TBaudList = std::vector<int32_t>;
using TPortList = std::vector<int32_t>;

inline constexpr std::array<int32_t, 8> kBaudTable = {9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600};

// Port states of ProbeComPort and TPortInfo.
enum : int32_t { psAbsent = 0, psInUse = 1, psFree = 2 };

int32_t GetBaudCount();
// The rate at index 0-7, else -1.
int32_t GetBaudRate(int32_t index);
// The index of a rate of the table, else -1.
int32_t GetBaudRateIndex(int32_t rate);
// Eight entries: the rates from startIndex on, wrapping after the last one;
// startIndex advances by one per entry (wrapping to 0 at 8), so a start of
// 0-7 ends where it began. An index outside 0-7 gives -1 for the entries
// until it wraps.
void BuildBaudList(TBaudList& list, int32_t& startIndex);

// COM n: 0 absent (also for n outside 1-256), 1 present but held by an
// open of someone else, 2 present and free (opened and closed again).
int32_t ProbeComPort(int32_t n);
// Empties the list, then appends, ascending, every existing COM port that
// probes free; returns the count.
int32_t FindComPorts(TPortList& list);

// The library-wide port list (empty at load).
int32_t FindPorts();  // FindComPorts on the library-wide list
int32_t GetPortCount();
// The entry at an index, -1 when out of range (or the list is empty).
int32_t GetPortNumber(int32_t index);
// The index of port n, else -1.
int32_t GetPortIndex(int32_t n);

}  // namespace ostrel
