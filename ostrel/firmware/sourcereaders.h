// Hooks the source-file readers into the part kinds that load from them
// (TProcessor, TFlash, TFlashRFS, TFlashAudio, TFPGA, TSDCardCSK).
#pragma once

namespace ostrel {

// Installs the Intel HEX, MPR, RFS BIN, console BIN, STAPL and CSK readers as
// the part loaders: the one call a program or library makes at start-up. Idempotent. Not run by a static initializer: the hooks are
// objects of another file whose dynamic initialization could come later.
void InstallSourceReaders();

}  // namespace ostrel
