#pragma once

#include "Dissector/Field.h"

#include <memory>
#include <optional>
#include <vector>

namespace Dissector {

// What a field lookup by tag asks of each protocol instance, newest first.
enum class FieldQuery { Value, Size, Start, End };

// The instance's answer to a lookup. When the tag is the instance's own protocol tag the
// instance answers for itself and the walk stops there (`stop`), even with an empty answer;
// otherwise it answers for the fields below it.
inline std::optional<Core::Numeric> AskInstance(const ProtocolInstance& pi, const Tag& tag, FieldQuery query,
                                                bool& stop) {
	const Field* field = pi.FieldRef();
	const Tag* own = field ? field->TagRef() : nullptr;
	stop = own && Tag::Equal(*own, tag);
	switch (query) {
	case FieldQuery::Value:
		return stop ? pi.Value() : pi.GetChildValue(tag);
	case FieldQuery::Size:
		return stop ? pi.Size() : pi.GetChildSize(tag);
	case FieldQuery::Start:
		return stop ? pi.Start() : pi.GetChildStart(tag);
	default:
		return stop ? pi.End() : pi.GetChildEnd(tag);
	}
}

// A lookup over protocol instances held strongly, newest first.
inline std::optional<Core::Numeric> AskNewestFirst(const std::vector<std::shared_ptr<ProtocolInstance>>& instances,
                                                   const Tag& tag, FieldQuery query) {
	for (auto it = instances.rbegin(); it != instances.rend(); ++it) {
		bool stop = false;
		auto answer = AskInstance(**it, tag, query, stop);
		if (stop || answer)
			return answer;
	}
	return std::nullopt;
}

} // namespace Dissector
