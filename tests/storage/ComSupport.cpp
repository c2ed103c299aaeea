// The out-of-line helpers that comutil.h declares for _bstr_t and that a
// program using the class supplies (MinGW-w64 ships no library for them):
// conversion between BSTR and narrow text.
#include <comutil.h>

namespace _com_util {

BSTR WINAPI ConvertStringToBSTR(const char* pSrc) {
  if (!pSrc) return nullptr;
  int n = MultiByteToWideChar(CP_ACP, 0, pSrc, -1, nullptr, 0);
  if (n <= 0) return nullptr;
  BSTR s = SysAllocStringLen(nullptr, static_cast<UINT>(n - 1));
  if (s) MultiByteToWideChar(CP_ACP, 0, pSrc, -1, s, n);
  return s;
}

// The narrow text belongs to the block, which frees it with delete[].
char* WINAPI ConvertBSTRToString(BSTR pSrc) {
  if (!pSrc) return nullptr;
  int wide = static_cast<int>(SysStringLen(pSrc)) + 1;
  int n = WideCharToMultiByte(CP_ACP, 0, pSrc, wide, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return nullptr;
  char* s = new char[static_cast<size_t>(n)];
  WideCharToMultiByte(CP_ACP, 0, pSrc, wide, s, n, nullptr, nullptr);
  return s;
}

}  // namespace _com_util
