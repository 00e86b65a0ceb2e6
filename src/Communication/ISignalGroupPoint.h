#pragma once

#include "Runtime/Point.h"

#include <memory>
#include <vector>

namespace Communication {

// One occurrence in time of a signal group. It holds only a validity flag; its values are those
// of its member signal points, its children, which "Payload" renders as one text
// ("{ A: 1, B: 2 }", members ordered by name). The point never changes after New; its links may.
// Any thread may read it: "Payload" takes a snapshot of the children and asks them without
// holding the point's link lock.
class ISignalGroupPoint : public Runtime::Point {
public:
	static Consuming<ISignalGroupPoint> New(Direction direction, const std::shared_ptr<Runtime::Traceable>& traceable,
	                                        const std::vector<std::shared_ptr<Runtime::Point>>& upstreamPoints,
	                                        bool valid);

	const std::type_info& GetTypeInfo() const override { return typeid(ISignalGroupPoint); }

	virtual bool Valid() const = 0;

protected:
	using Point::Point;
};

} // namespace Communication
