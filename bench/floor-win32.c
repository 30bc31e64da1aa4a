/* The floor a run is measured against on Windows: `floor N` is N process
 * starts of a program that does nothing (itself), one after another, each
 * waited for, as keldor.exe starts its command interpreter and waits. */
#include <stdlib.h>
#include <windows.h>

int main(int argc, char** argv) {
  int starts = argc > 1 ? atoi(argv[1]) : 1;
  char self[MAX_PATH];
  GetModuleFileNameA(NULL, self, sizeof self);
  for (int i = 1; i < starts; ++i) {
    STARTUPINFOA startup = {sizeof startup};
    PROCESS_INFORMATION process;
    char line[] = "floor";
    if (!CreateProcessA(self, line, NULL, NULL, FALSE, 0, NULL, NULL, &startup,
                        &process)) {
      return 1;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  return 0;
}
