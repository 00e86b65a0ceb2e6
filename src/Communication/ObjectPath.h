#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace Communication {

// The text with which imported objects refer to each other (the Ref of a reference message):
// the prefix (empty, or a database's ID and "/Objects/"), then the IDs on the way down, each in
// the form the resolver stores IDs in (Core::ObjectIDValidation::Sanitize: "/" escaped, "@" and
// line breaks blanked, so that a file's names cannot add or split a segment), joined by "/".
std::string ObjectPath(std::string_view prefix, std::initializer_list<std::string_view> ids);

} // namespace Communication
