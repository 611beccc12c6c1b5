// A child for the launcher's tests: writes its arguments (NUL-terminated, argv[0] left out)
// and then the value of QT_SCALE_FACTOR into $PROBE_OUT, and exits with $PROBE_EXIT.
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  const char* out = std::getenv("PROBE_OUT");
  if (!out) return 99;
  std::FILE* f = std::fopen(out, "wb");
  if (!f) return 98;
  for (int i = 1; i < argc; ++i) std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, f);
  const char* scale = std::getenv("QT_SCALE_FACTOR");
  std::fprintf(f, "QT_SCALE_FACTOR=%s", scale ? scale : "<unset>");
  std::fclose(f);
  const char* code = std::getenv("PROBE_EXIT");
  return code ? std::atoi(code) : 0;
}
