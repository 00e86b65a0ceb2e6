#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace cpptoml {
class table;
class table_array;
} // namespace cpptoml

namespace IO {
class Module;
}

namespace Dissector {

class Hook;

// Protocol descriptions (".wdb" TOML documents) into hooks. ParseDescription reads a
// description from a path or a text, follows its includes depth first, merges the documents,
// checks the required parameters, resolves the "#" references of its "setup" table and
// completes every hook's protocol with its templates and the field defaults; GenHooks builds the
// field definitions, structured protocols and hooks. Both log a failure under "TomlParser" as
// "File given is invalid: " + the reason and throw it on. Every call works on its own
// documents; only the built-in defaults table is shared (made once under a lock), so any thread
// may load at any time.
namespace TomlParser {

// Limits of what a description can make the loader do.
constexpr size_t MaxIncludeDepth = 16;
constexpr size_t MaxReferenceNodes = 100000;
constexpr size_t MaxFieldNesting = 64;

struct Description {
	std::shared_ptr<cpptoml::table_array> hooks;
};

Description ParseDescription(std::string_view source, const std::shared_ptr<IO::Module>& io, bool fromFile);
std::vector<std::shared_ptr<Hook>> GenHooks(const Description& description);

// The tag component of a field table: its "tag", else its "name" without spaces in lower case,
// else empty.
std::string TagComponent(const cpptoml::table& table);
std::string TagFromName(std::string_view name);

} // namespace TomlParser
} // namespace Dissector
