#include "Communication/ObjectPath.h"

#include "Core/ObjectIDValidation.h"

namespace Communication {

std::string ObjectPath(std::string_view prefix, std::initializer_list<std::string_view> ids) {
	std::string path(prefix);
	bool first = true;
	for (auto id : ids) {
		if (!first)
			path += '/';
		first = false;
		path += Core::ObjectIDValidation::Sanitize(id);
	}
	return path;
}

} // namespace Communication
