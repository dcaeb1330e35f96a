// Holds a named mutex for the tests, as another writer would: lock_holder MUTEX READY_EVENT
// release|abandon MS. Takes the mutex, sets the (existing) ready event, holds it MS
// milliseconds, then releases it, or ends without releasing (the mutex is then abandoned).
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  if (argc != 5) return 2;
  HANDLE mutex = CreateMutexW(nullptr, FALSE, argv[1]);
  if (!mutex) return 3;
  const DWORD got = WaitForSingleObject(mutex, 60000);
  if (got != WAIT_OBJECT_0 && got != WAIT_ABANDONED) return 4;
  HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[2]);
  if (!ready || !SetEvent(ready)) return 5;
  Sleep(DWORD(wcstoul(argv[4], nullptr, 10)));
  if (std::wcscmp(argv[3], L"abandon") == 0) ExitProcess(0);
  ReleaseMutex(mutex);
  return 0;
}
