#pragma once
// The PDU descriptor of the AUTOSAR Classic module APIs: pointers to the payload and metadata of
// one PDU and its length, together with whatever keeps the memory behind the pointers alive (a
// weak and a shared owner, and the consuming handle of the point the data came from). A copy
// refers to the same memory and counts as one more consumer of the point until it is destroyed.
// Plain data: a descriptor is used by one thread at a time.

#include "Runtime/Point.h"

#include <cstdint>
#include <memory>

namespace AUTOSAR::Classic {

class PduInfoType {
public:
	uint8_t* MetaDataPtr = nullptr;
	uint8_t* SduDataPtr = nullptr;
	uint16_t SduLength = 0;
	std::weak_ptr<const void> WeakOwner;
	// Consumer lock and shared reference of the point; copying takes a new consumer lock.
	Runtime::Consuming<Runtime::Point> Point;
	std::shared_ptr<const void> Owner;

	PduInfoType() = default;
	PduInfoType(const PduInfoType&) = default;
	PduInfoType(PduInfoType&&) noexcept = default;
	PduInfoType& operator=(const PduInfoType&) = default;
	PduInfoType& operator=(PduInfoType&&) noexcept = default;
	// The shared owner goes first, then the point (its consumer lock before the reference, so
	// that the point's completion runs while it still exists), then the weak owner.
	~PduInfoType() {
		Owner.reset();
		Point.Reset();
	}
};

} // namespace AUTOSAR::Classic
