/*
 * Loads zorlog.dll on first use, points it at a settings file beside the executable, and keeps two
 * loggers for the program to write through. CreateLoggers fills the atomic pointers that the
 * accessors return; ReleaseLoggers and AbandonLoggers empty them. Write ignores a null logger, so
 * callers need no check of their own before creation or after release.
 */
#include "base/LogBinding.h"

#include <windows.h>

#include <atomic>
#include <cstdarg>
#include <cwchar>

#include "base/ModuleBinding.h"

namespace oxlog {
namespace {

// Made once and never undone: loggers handed out live until the process ends.
oxcore::ModuleBinding<zorlog::LogModuleInterface> g_binding;
std::atomic<zorlog::Logger*> g_msgbus{nullptr};
std::atomic<zorlog::Logger*> g_comreg{nullptr};

zorlog::LogModuleInterface* Bind() {
  if (!g_binding.Bind(L"zorlog.dll")) return nullptr;
  zorlog::LogModuleInterface* module = g_binding.Module();

  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return module;
  wchar_t* cut = wcsrchr(path, L'\\');
  wchar_t* start = cut ? cut + 1 : path;
  const wchar_t kName[] = L"log.property";
  // With start 7 units into path, room is 260 - 7 - 1 = 252, so the copy stays within index 258
  // and leaves 259 for the terminator. In a very long directory the name is cut short rather than
  // overrunning path.
  size_t room = MAX_PATH - static_cast<size_t>(start - path) - 1;
  wcsncpy(start, kName, room);
  path[MAX_PATH - 1] = L'\0';
  module->LoadConfig(path);
  return module;
}

}  // namespace

zorlog::LogModuleInterface* LogModule() {
  // Once-only set-up (see base/CriticalSection.h): threads arriving while
  // another binds wait for it.
  static zorlog::LogModuleInterface* const module = Bind();
  return module;
}

void CreateLoggers() {
  zorlog::LogModuleInterface* module = LogModule();
  if (!module) return;
  g_msgbus = module->CreateLogger(L"msgbus", 1);
  g_comreg = module->CreateLogger(L"OxComReg", 1);
}

void ReleaseLoggers() {
  // Reads the binding directly, because LogModule() would load the library here if nothing had
  // asked for it before.
  zorlog::LogModuleInterface* module = g_binding.Module();
  zorlog::Logger* comreg = g_comreg.exchange(nullptr);
  zorlog::Logger* msgbus = g_msgbus.exchange(nullptr);
  if (!module) return;
  if (comreg) module->ReleaseLogger(comreg);
  if (msgbus) module->ReleaseLogger(msgbus);
}

void AbandonLoggers() {
  g_comreg = nullptr;
  g_msgbus = nullptr;
}

zorlog::Logger* MsgBusLogger() { return g_msgbus; }
zorlog::Logger* ComRegLogger() { return g_comreg; }

bool TraceEnabled(zorlog::Logger* logger) { return logger && logger->IsLevelEnabled(kTrace); }

void Write(zorlog::Logger* logger, int level, const wchar_t* format, ...) {
  if (!logger) return;
  va_list args;
  va_start(args, format);
  logger->Log(level, format, args);
  va_end(args);
}

}  // namespace oxlog
