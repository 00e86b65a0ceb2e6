#include "Core/BytesView.h"

#include <algorithm>
#include <stdexcept>

namespace Core {

BytesView BytesView::substr(size_t pos, size_t count) const {
	if (pos > length_)
		throw std::out_of_range("Core::BytesView substr out of range");
	return BytesView(owner_, data_ + pos, std::min(count, length_ - pos));
}

bool BytesView::InPrivateBuffer() const noexcept {
	if (!std::get_deleter<PrivateBufferDeleter>(owner_))
		return false;
	const auto* buffer = static_cast<const std::vector<uint8_t>*>(owner_.get());
	const uint8_t* first = buffer->data();
	return length_ == 0 || (data_ >= first && data_ + length_ <= first + buffer->size());
}

} // namespace Core
