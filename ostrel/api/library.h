// The library's load and unload: the singletons, the library lock and the
// loader hooks. libOstrel.so calls them when it is loaded and unloaded;
// tests that link the subsystems call them themselves.
#pragma once

namespace ostrel {

void OstrelLibraryLoad();
// Ends the scan threads, the product task and the connections, waits for
// them, then frees the singletons.
void OstrelLibraryUnload();

}  // namespace ostrel
