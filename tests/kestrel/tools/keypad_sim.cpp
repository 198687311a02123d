// The LCD keypad with its 2.2 bootloader on a pseudo-terminal, for trying the
// program without hardware. Maps COM n (default 5) to the pty in a port-map
// file of its own and prints "COM<n> <port-map file>" as its first line; runs
// until SIGINT or SIGTERM. With --corrupt-blocks n the replies to the next n
// block writes fail their check byte (n large enough: the transfer fails).
// With --update-file path it first writes an update file for this keypad
// (a newer firmware) there, for the program's update-file list.
//   keypad_sim [com-number] [--corrupt-blocks n] [--update-file path]
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "ostrel/api/keypad_rig.h"
#include "sim/portmap.h"

int main(int argc, char** argv) {
  int com = 5, corrupt = 0;
  const char* updateFile = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--corrupt-blocks") == 0 && i + 1 < argc)
      corrupt = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--update-file") == 0 && i + 1 < argc)
      updateFile = argv[++i];
    else
      com = std::atoi(argv[i]);
  }
  if (com < 1 || com > 256) {
    std::fprintf(stderr, "keypad_sim: COM number 1..256 expected\n");
    return 2;
  }
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  // Blocked before any thread starts, so every thread leaves them to sigwait.
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  if (updateFile && !ostrel::test::WriteKeypadFile(updateFile)) {
    std::fprintf(stderr, "keypad_sim: cannot write the update file %s\n", updateFile);
    return 1;
  }
  try {
    ostrel::test::TKeypadRig keypad(com);
    if (corrupt > 0) keypad.Fault(0x11, sim::TBootFault::Corrupt, corrupt);
    std::printf("COM%d %s\n", com, sim::TPortMap::Instance().FileName().c_str());
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stop, &signal);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "keypad_sim: %s\n", e.what());
    return 1;
  }
  return 0;
}
