// The classes of the runtime's registry, as the runtime document it wrote at
// start-up ("runtime.xml" in the application directory) lists them.
#ifndef OX_DEMO_REGISTRYCLASSES_H
#define OX_DEMO_REGISTRYCLASSES_H

#include <string>
#include <vector>

#include "OxCoreLib.h"

namespace demo {

struct RegisteredClass {
  std::wstring name;
  std::wstring library;  // the file of its component library
};

// Read through the configuration file manager without caching: the runtime
// may rewrite the document at the next start.
std::vector<RegisteredClass> RegistryClasses(IConfigueFileManager* config, const std::wstring& runtimeDocument);

}  // namespace demo

#endif  // OX_DEMO_REGISTRYCLASSES_H
