// The four commands of oxreg. Each returns the process exit code:
//   0  success (scan written, registry listed, class activates, files valid)
//   1  a finding (scan not written, no registry, activation breaks, a file
//      has errors)
//   2  a usage error (unknown command or option, bad argument)
//   3  why only: a step could not be judged (the object of a class that
//      needs the running core, asked by an oxreg outside its directory)
#ifndef OXREG_COMMANDS_H
#define OXREG_COMMANDS_H

#include <string>
#include <vector>

namespace oxreg {

constexpr int kExitOk = 0;
constexpr int kExitFinding = 1;
constexpr int kExitUsage = 2;
constexpr int kExitUndecided = 3;

struct ScanArgs {
  std::wstring directory;
  bool confirm = false;  // confirm every coclass even when the options file does not ask
};
int RunScan(const ScanArgs& args);

struct ListArgs {
  std::wstring directory;
  bool xml = false;
  bool json = false;
};
int RunList(const ListArgs& args);

struct WhyArgs {
  std::wstring directory;
  std::wstring target;  // braced CLSID or class name
};
int RunWhy(const WhyArgs& args);

struct CheckArgs {
  std::vector<std::wstring> files;
  std::string kind;  // empty: by file name, then by root element
};
int RunCheck(const CheckArgs& args);

// The kinds check knows, for --help and --as.
const std::vector<std::string>& CheckKinds();

}  // namespace oxreg

#endif  // OXREG_COMMANDS_H
