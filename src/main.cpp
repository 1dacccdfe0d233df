// ombrel: the desktop pet. Start-up is wired by the application shell.
#include <cstdio>

int main() {
  std::fputs("ombrel: the application shell is not built yet\n", stderr);
  return 1;
}
