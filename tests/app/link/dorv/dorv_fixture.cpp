// Stands in for the maker's library: its result shows which arguments arrived.
#include <cstring>

extern "C" __attribute__((visibility("default"))) int SetWMIFW(const char* text, int a, int b) {
  return static_cast<int>(std::strlen(text)) * 100 + a * 10 + b;
}
