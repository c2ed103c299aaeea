// Running oxreg.exe (built beside the test program) and staging
// application directories for it.
#ifndef OX_TESTS_OXREG_OXREGRUN_H
#define OX_TESTS_OXREG_OXREGRUN_H

#include <initializer_list>
#include <string>

#include "ChildProcess.h"
#include "Fixtures.h"
#include "TempDir.h"

namespace oxregtest {

// oxreg.exe with the given arguments (already quoted where needed).
oxtest::ChildResult Oxreg(const std::wstring& arguments);
// A directory or file argument, quoted; a directory loses its trailing
// separator, which would escape the closing quote.
std::wstring Arg(const std::wstring& path);

// Copies fixture libraries into dir under their own file names.
bool StageFixtures(const oxtest::TempDir& dir, std::initializer_list<const fx::Fixture*> fixtures);
// A copy of a fixture under another name whose import of OLEAUT32.dll names
// a library that does not exist: it keeps its type library but cannot load.
bool StageUnloadable(const oxtest::TempDir& dir, const fx::Fixture& fixture, const std::wstring& name);

// Whether text contains part; on failure the test prints the whole output.
bool Has(const std::string& text, const std::string& part);
std::string Narrow(const std::wstring& text);
// The first line of text that contains part, or "".
std::string LineWith(const std::string& text, const std::string& part);

}  // namespace oxregtest

#endif  // OX_TESTS_OXREG_OXREGRUN_H
