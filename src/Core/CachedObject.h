#pragma once

namespace Core {

// A value worked out once and kept, with a flag telling whether it has been set.
template <typename T>
class CachedObject {
public:
	CachedObject() = default;
	CachedObject(const CachedObject&) = default;
	CachedObject& operator=(const CachedObject&) = default;

	// Stores the value, marks it set and returns the stored value.
	T& operator=(const T& rhs) {
		isSet = true;
		value = rhs;
		return value;
	}

	// The stored value, whatever the flag says.
	T& Get() noexcept { return value; }
	const T& Get() const noexcept { return value; }

	bool IsSet() const noexcept { return isSet; }
	bool IsNotSet() const noexcept { return !isSet; }
	void MarkSet() noexcept { isSet = true; }
	void MarkNotSet() noexcept { isSet = false; }

private:
	bool isSet = false;
	T value{};
};

} // namespace Core
