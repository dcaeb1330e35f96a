// Helper of the concurrency test: while the test lists a key, this process keeps adding
// and deleting subkeys of it that sort first, so every index shifts under the lister.
//   robust_churn KEY-UNDER-HKCU READY-EVENT STOP-EVENT COUNTER
// COUNTER names a shared LONG that holds the cycles done so far, so that the test can tell
// whether a listing overlapped the churn. Exit code: cycles done, 0 on failure.
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 5) return 0;
  HKEY key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, argv[1], 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return 0;
  HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[2]);
  HANDLE stop = OpenEventA(SYNCHRONIZE, FALSE, argv[3]);
  HANDLE counter = OpenFileMappingA(FILE_MAP_WRITE, FALSE, argv[4]);
  auto* done = counter ? static_cast<volatile LONG*>(MapViewOfFile(counter, FILE_MAP_WRITE, 0, 0, sizeof(LONG))) : nullptr;
  if (!ready || !stop || !done) return 0;
  int cycles = 0;
  const DWORD start = GetTickCount();
  char name[32];
  do {
    for (int i = 0; i < 50; ++i) {
      std::snprintf(name, sizeof name, "!churn-%02d", i);
      HKEY k;
      if (RegCreateKeyExA(key, name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) != ERROR_SUCCESS)
        return 0;
      RegCloseKey(k);
    }
    for (int i = 0; i < 50; ++i) {
      std::snprintf(name, sizeof name, "!churn-%02d", i);
      if (RegDeleteKeyA(key, name) != ERROR_SUCCESS) return 0;
    }
    InterlockedExchange(done, ++cycles);
    if (cycles == 1) SetEvent(ready);
    // Runs until told to stop; the time limit only guards against a test that died.
  } while (WaitForSingleObject(stop, 0) == WAIT_TIMEOUT && GetTickCount() - start < 300000);
  RegCloseKey(key);
  return cycles;
}
