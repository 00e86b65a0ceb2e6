#pragma once

namespace Communication {

// Base type for structures which will be given as options to PointProcessor::Invoke. No option
// type of the system derives from it yet; processors that understand options cast to their own.
class InvocationOptions {
public:
	virtual ~InvocationOptions() = default;
};

} // namespace Communication
