#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace Core {

// A table from names to shared entries of type F, guarded by its own mutex. Names compare
// byte by byte; copies of a table share the entry objects.
template <typename F>
class Lookup {
public:
	Lookup() = default;
	Lookup(const Lookup& other) { *this = other; }

	Lookup& operator=(const Lookup& other) {
		if (this == &other)
			return *this;
		std::map<std::string, std::shared_ptr<F>, std::less<>> old;
		{
			std::scoped_lock lock(mutex, other.mutex);
			old = entries;
			entries = other.entries;
		}
		return *this;
	}

	// The entry under the name, created empty when missing.
	std::shared_ptr<F> operator[](std::string_view name) {
		std::lock_guard lock(mutex);
		auto it = entries.find(name);
		if (it == entries.end())
			it = entries.emplace(std::string(name), std::make_shared<F>()).first;
		return it->second;
	}

	// The entry under the name, or an empty pointer when there is none.
	std::shared_ptr<F> Find(std::string_view name) const {
		std::lock_guard lock(mutex);
		auto it = entries.find(name);
		return it == entries.end() ? nullptr : it->second;
	}

	void Erase(std::string_view name) {
		std::shared_ptr<F> released;
		std::lock_guard lock(mutex);
		auto it = entries.find(name);
		if (it == entries.end())
			return;
		released = std::move(it->second);
		entries.erase(it);
	}

	// The names in ascending byte order.
	std::vector<std::string> Names() const {
		std::lock_guard lock(mutex);
		std::vector<std::string> names;
		names.reserve(entries.size());
		for (const auto& [name, entry] : entries)
			names.push_back(name);
		return names;
	}

private:
	mutable std::mutex mutex;
	std::map<std::string, std::shared_ptr<F>, std::less<>> entries;
};

} // namespace Core
