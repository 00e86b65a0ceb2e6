#pragma once
// A top-level enum of the schema as a Python enum class: arithmetic, empty docstring, the
// values in file order followed by the two sentinels of an open enum, exported into the
// submodule of the enum's package.

#include "python/Casters.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/generated_enum_reflection.h>

#include <cstdint>
#include <limits>
#include <string>

namespace tq {

template <typename E>
void BindProtobufEnum(const NamespaceLookup& lookup) {
	const auto* descriptor = google::protobuf::GetEnumDescriptor<E>();
	std::string key = descriptor->file()->package();
	for (std::size_t dot; (dot = key.find('.')) != std::string::npos;)
		key.replace(dot, 1, "::");
	const std::string& name = descriptor->name();
	pybind11::enum_<E> bound(lookup(key), name.c_str(), "", pybind11::arithmetic());
	for (int i = 0; i < descriptor->value_count(); ++i)
		bound.value(descriptor->value(i)->name().c_str(), static_cast<E>(descriptor->value(i)->number()));
	bound.value((name + "_INT_MIN_SENTINEL_DO_NOT_USE_").c_str(), static_cast<E>(std::numeric_limits<int32_t>::min()));
	bound.value((name + "_INT_MAX_SENTINEL_DO_NOT_USE_").c_str(), static_cast<E>(std::numeric_limits<int32_t>::max()));
	bound.export_values();
}

} // namespace tq
