#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Core {

// A read-only view of a byte range. A view may carry a keep-alive owner of the storage it
// shows: copies share that owner, so the bytes stay valid while any copy of an owning view
// lives. A view without an owner is only as valid as the storage it points into.
class BytesView {
public:
	BytesView() noexcept = default;
	BytesView(const void* data, size_t length) noexcept : data_(static_cast<const uint8_t*>(data)), length_(length) {}
	BytesView(std::shared_ptr<const void> owner, const void* data, size_t length) noexcept
	    : owner_(std::move(owner)), data_(static_cast<const uint8_t*>(data)), length_(length) {}
	// A view of the whole vector that shares its ownership.
	explicit BytesView(std::shared_ptr<const std::vector<uint8_t>> bytes) noexcept
	    : data_(bytes ? bytes->data() : nullptr), length_(bytes ? bytes->size() : 0) {
		owner_ = std::move(bytes);
	}
	// A view owning a new vector that takes over the given bytes.
	static BytesView Owning(std::vector<uint8_t> bytes) {
		return BytesView(std::shared_ptr<const std::vector<uint8_t>>(new std::vector<uint8_t>(std::move(bytes)),
		                                                             PrivateBufferDeleter{}));
	}
	// A view owning a copy of the given bytes.
	static BytesView Copy(const void* data, size_t length) {
		auto p = static_cast<const uint8_t*>(data);
		return Owning(std::vector<uint8_t>(p, p + length));
	}

	// Copies share the owner; a moved-from view keeps pointer and length but no owner.
	BytesView(const BytesView&) = default;
	BytesView(BytesView&&) noexcept = default;
	BytesView& operator=(const BytesView&) = default;
	BytesView& operator=(BytesView&&) noexcept = default;

	const uint8_t* data() const noexcept { return data_; }
	size_t size() const noexcept { return length_; }
	size_t length() const noexcept { return length_; }
	bool empty() const noexcept { return length_ == 0; }
	const uint8_t* begin() const noexcept { return data_; }
	const uint8_t* end() const noexcept { return data_ + length_; }
	uint8_t operator[](size_t index) const noexcept { return data_[index]; }
	const std::shared_ptr<const void>& Owner() const noexcept { return owner_; }

	// The view of up to count bytes from pos on, sharing the owner; pos beyond the length
	// throws std::out_of_range "Core::BytesView substr out of range".
	BytesView substr(size_t pos, size_t count = SIZE_MAX) const;

	std::vector<uint8_t> ToVector() const { return std::vector<uint8_t>(begin(), end()); }

	// Whether the view lies inside a buffer that Owning or Copy made: private heap memory that a
	// holder of the view may write into. Views over mapped files or borrowed storage are not.
	bool InPrivateBuffer() const noexcept;

private:
	// Marks the owners that Owning makes.
	struct PrivateBufferDeleter {
		void operator()(const std::vector<uint8_t>* bytes) const noexcept { delete bytes; }
	};

	std::shared_ptr<const void> owner_;
	const uint8_t* data_ = nullptr;
	size_t length_ = 0;
};

} // namespace Core
