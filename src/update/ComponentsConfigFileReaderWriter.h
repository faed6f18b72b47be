#pragma once

#include <functional>
#include <list>
#include <map>
#include <string>
#include <boost/filesystem/path.hpp>

#include "core/Version.h"

namespace Tirovander {

class Component;
struct XmlKeptWeight;

// The installed-components file "tirovanderComponents.xml" of the working directory, and the
// conversion of the older per-component files into it.
namespace ComponentsConfigFileReaderWriter {

// What reading keeps of the file's elements, weighed with the file when it loads: a component in
// a list, or in a map under its name.
const XmlKeptWeight* keptWeights();
// Appends the enabled components found in the file; true when it loaded with the expected root.
bool readComponentsConfiguration(std::list<Component>& components);
// Hands each of them to `found`, in the file's order, while the file is read: a reader that keeps
// them elsewhere than in a list never holds them twice.
bool readComponentsConfiguration(const std::function<void(const Component&)>& found);
// Replaces the file (temporary file, then rename); true when saved. A list whose file the reader
// would refuse is not written: the old file stays.
bool writeComponentsConfiguration(const std::list<Component>& components);
bool writeComponentsConfiguration(const std::map<std::wstring, Component>& components);
// Adds or updates components from the old files, writes the new file and deletes them.
bool migrateFromOldFormat(std::list<Component>& components);

// Component name of an old file, "" when the path is not one.
std::wstring getComponentName(const boost::filesystem::path& path);
bool getComponentVersion(const boost::filesystem::path& path, Version& version);

} // namespace ComponentsConfigFileReaderWriter
} // namespace Tirovander
