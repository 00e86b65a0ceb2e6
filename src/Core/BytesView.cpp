#include "Core/BytesView.h"

#include <algorithm>
#include <stdexcept>

namespace Core {

BytesView BytesView::substr(size_t pos, size_t count) const {
	if (pos > length_)
		throw std::out_of_range("Core::BytesView substr out of range");
	return BytesView(owner_, data_ + pos, std::min(count, length_ - pos));
}

} // namespace Core
