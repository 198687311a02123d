// A small shared library for the dynamic-loading tests: one global counter.
extern "C" {

__attribute__((visibility("default"))) int testlib_counter = 0;

__attribute__((visibility("default"))) int testlib_increment() { return ++testlib_counter; }

__attribute__((visibility("default"))) const void* testlib_address() {
  return reinterpret_cast<const void*>(&testlib_increment);
}
}
