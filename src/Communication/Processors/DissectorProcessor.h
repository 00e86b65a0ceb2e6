#pragma once

#include "Communication/PointProcessor.h"
#include "Core/Function.h"
#include "Runtime/ModelObject.h"
#include "morvadelle/tarqo/rpc/Communication/DissectorProcessor.pb.h"

#include <memory>

namespace Communication::Processors {

// A processor that dissects one byte attribute of every point its acceptance filter takes and
// attaches the resulting Dissector::Message to the point (CommunicationPoint::DissectorMessage).
//
// Its configuration lists hooks: protocol descriptions (a file through the file systems, or
// inline text) and hijacking hooks, each naming a protocol, an optional condition, the location
// at which the protocol takes over ("frame.payload") and the point attribute whose bytes are
// dissected there ("Payload"). EnvironmentInitialize builds a new engine through the Dissector
// module and loads the descriptions, then the hijacking hooks, each group in configuration
// order. For every accepted point the hijacking hooks are tried in order; the first whose
// attribute holds bytes and whose location has a protocol dissects, and SubmitPoint answers true.
//
// The configuration is written once, by the constructor. Any thread may submit points, read
// the configuration and get or set the filter; dissections of one processor run one at a time.
// The filter is called with no lock of the processor held, so it may set the filter itself.
class DissectorProcessor
    : public Runtime::ModelObject<DissectorProcessor, PointProcessor, morvadelle::tarqo::rpc::Communication::DissectorProcessor> {
public:
	// Takes the point in shared ownership; true accepts it.
	using Filter = Core::Function<bool(std::shared_ptr<Runtime::Point>)>;

	// A processor with a copy of the configuration, no engine and no filter; the caller gives it
	// its application and ID.
	static std::shared_ptr<DissectorProcessor> New(const Configuration& config);

	// A copy of the filter; empty when none was set.
	virtual Filter AcceptanceFilter() const = 0;
	// Replaces the filter; the previous one is released after the filter lock is left.
	virtual void AcceptanceFilter(Filter filter) = 0;

protected:
	using ModelObject::ModelObject;
};

} // namespace Communication::Processors
