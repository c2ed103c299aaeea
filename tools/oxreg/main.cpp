// oxreg: the runtime's registry tool. Tells a component author what the
// runtime registry of an application directory holds and why a class does
// not activate, using the runtime's own registry code.
//
// Arguments arrive as UTF-16 (wmain) and are handed to the parser as UTF-8;
// output goes through Console (UTF-16 on a console, UTF-8 when redirected).
#include <windows.h>
#include <objbase.h>

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "Commands.h"
#include "Console.h"
#include "Text.h"
#include "base/XParamModule.h"

namespace {

// Shown by CLI11 below the help text. The numbers here are what scripts rely on, so they must stay
// in step with the kExit constants that the code returns.
const char kFooter[] = R"(Exit codes:
  0  success: the scan was written, the registry listed, the class activates,
     the files hold no error
  1  a finding: the scan could not be written, no registry gives a class, a
     step of the activation breaks, a file has an error
  2  a usage error: unknown command or option, missing argument, a directory
     that does not exist, a class name that is not unique
  3  why: a step could not be judged; a class whose object needs the running
     core is judged inside a core of DIR, which only the oxreg.exe in DIR
     can start

The directory DIR is an application directory: the folder of the host
executable, with its component libraries, "oxoptions.xml", "runtime.xml" and
"default.oxreg". Relative library paths are resolved against it.)";

// CLI11 writes to std::cout/std::cerr; its texts are collected and sent
// through Console instead.
class Formatter {
 public:
  // CLI11 picks text and stream by the kind of error: a help request writes to out and gives 0, a
  // parse failure writes to err and gives a code of its own. Those codes are folded into one, so a
  // missing DIR, which CLI11 numbers 106, leaves as kExitUsage.
  static int Exit(CLI::App& app, const CLI::Error& error) {
    std::ostringstream out, err;
    int code = app.exit(error, out, err);
    oxreg::Out().Write(out.str());
    oxreg::Err().Write(err.str());
    return code == 0 ? oxreg::kExitOk : oxreg::kExitUsage;
  }
};

// Parses first and binds the document reader afterwards, so help and usage errors work even when
// xparam.dll is absent.
int Run(int argc, wchar_t** argv) {
  CLI::App app{"oxreg: what the runtime registry of an application directory holds, and why a class does not "
               "activate."};
  // With a fixed name, CLI11 does not take the program name in the usage line from argv[0].
  app.name("oxreg");
  app.footer(kFooter);
  // Exactly one subcommand must be given; none at all is a parse error. The dispatch below relies
  // on this.
  app.require_subcommand(1);

  // CLI11 keeps references to the variables bound here and fills them during parse, so they have
  // to live until then. Paths land in UTF-8 strings first and are widened at dispatch.
  oxreg::ScanArgs scan;
  std::string scanDir;
  CLI::App* scanCommand = app.add_subcommand(
      "scan", "Scan DIR as start-up would (with its oxoptions.xml), write DIR\\default.oxreg and say per library "
              "what it registered or why it was skipped.");
  scanCommand->add_option("DIR", scanDir, "application directory")->required();
  scanCommand->add_flag("--confirm", scan.confirm,
                        "confirm every class by asking its library for the class factory, as ConfirmCoClass does");

  oxreg::ListArgs list;
  std::string listDir;
  CLI::App* listCommand = app.add_subcommand(
      "list", "List the classes, type libraries and libraries of the registry a core started in DIR would use "
              "(runtime.xml, or default.oxreg merged).");
  listCommand->add_option("DIR", listDir, "application directory")->required();
  // The option pointer is kept so that --json can exclude it: "list DIR --xml --json" fails in the
  // parser and never reaches RunList.
  auto* xml = listCommand->add_flag("--xml", list.xml, "print the registry as a runtime document");
  listCommand->add_flag("--json", list.json, "print the registry as JSON")->excludes(xml);

  oxreg::WhyArgs why;
  std::string whyDir, whyTarget;
  CLI::App* whyCommand = app.add_subcommand(
      "why", "Walk the activation of one class as the runtime would and say, one line per step, where it breaks. "
             "An object that cannot be made outside a running core is made again inside DIR's own core when this "
             "oxreg.exe lies in DIR; elsewhere that step is marked [?], not judged.");
  whyCommand->add_option("DIR", whyDir, "application directory")->required();
  whyCommand->add_option("CLASS", whyTarget, "the class: its CLSID in braces, or its name")->required();

  oxreg::CheckArgs check;
  std::vector<std::string> checkFiles;
  CLI::App* checkCommand = app.add_subcommand(
      "check", "Check registry documents, runtime documents, options files, application documents, language "
               "(.i18n) and locale (.locale) files against what the runtime reads.");
  checkCommand->add_option("FILE", checkFiles, "files to check")->required();
  // A kind outside CheckKinds() is refused while parsing and so ends as a usage error.
  checkCommand->add_option("--as", check.kind, "the kind of every FILE, instead of telling it by name and root element")
      ->check(CLI::IsMember(oxreg::CheckKinds()));

  // args owns the UTF-8 bytes and pointers only refers to them. The second loop starts once args
  // is complete, because a growing vector may move its strings and leave earlier pointers
  // dangling.
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.push_back(oxreg::Utf8(argv[i]));
  std::vector<char*> pointers;
  for (std::string& arg : args) pointers.push_back(&arg[0]);
  try {
    // argv[0] is passed along because CLI11 skips the first entry as the program name. A help
    // request also arrives as a CLI::Error.
    app.parse(static_cast<int>(pointers.size()), pointers.data());
  } catch (const CLI::Error& error) {
    return Formatter::Exit(app, error);
  }

  // Has to come before any command runs; the matching release follows the dispatch.
  if (!oxcore::BindXParam(oxcore::XParamBindingKind::kDocuments)) {
    oxreg::Err().Line("oxreg: xparam.dll, which reads the runtime's documents, is missing beside oxreg.exe");
    return oxreg::kExitFinding;
  }
  int code = oxreg::kExitUsage;
  // A subcommand converts to true when it was present on the command line.
  if (*scanCommand) {
    scan.directory = oxreg::Wide(scanDir);
    code = oxreg::RunScan(scan);
  } else if (*listCommand) {
    list.directory = oxreg::Wide(listDir);
    code = oxreg::RunList(list);
  } else if (*whyCommand) {
    why.directory = oxreg::Wide(whyDir);
    why.target = oxreg::Wide(whyTarget);
    code = oxreg::RunWhy(why);
  } else if (*checkCommand) {
    for (const std::string& file : checkFiles) check.files.push_back(oxreg::Wide(file));
    code = oxreg::RunCheck(check);
  }
  oxcore::ReleaseXParam(oxcore::XParamBindingKind::kDocuments);
  return code;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // Component objects are created by `why`; they are free-threaded.
  const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  int code = oxreg::kExitUsage;
  try {
    code = Run(argc, argv);
  } catch (const std::exception& error) {
    oxreg::Err().Line(std::string("oxreg: ") + error.what());
    code = oxreg::kExitFinding;
  }
  // S_FALSE, meaning COM was already initialised on this thread, counts as success and needs its
  // CoUninitialize too; a failed call must not be balanced. Run has returned by now, so its locals
  // are gone before COM shuts down.
  if (SUCCEEDED(init)) CoUninitialize();
  return code;
}
