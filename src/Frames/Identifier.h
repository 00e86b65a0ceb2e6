#pragma once

#include "Core/Object.h"
#include "Frames/FrameType.h"

#include <string>
#include <typeinfo>

namespace Frames {

// Represents an identity associated with an object: where an event came from. Identifiers are
// held in shared ownership, immutable once made, shared by the events that name them and read
// from any thread; they are compared by value with Equals.
class Identifier : public Core::Object {
public:
	const std::type_info& GetTypeInfo() const override { return typeid(Identifier); }
	const void* GetMostDerived() const override { return this; }

	// The identifier's text (Python __str__).
	virtual std::string ToString() const = 0;
	// True only when rhs is of the same concrete kind and every identifying field is equal
	// (Python __eq__).
	virtual bool Equals(const Identifier& rhs) const = 0;
};

// Rerepesents the identification info for a data source object: one frame source.
class SourceIdentifier : public Identifier {
public:
	const std::type_info& GetTypeInfo() const override { return typeid(SourceIdentifier); }
	const void* GetMostDerived() const override { return this; }
};

// Represents a network object identifier: one network of a source. By convention its text is
// the text of its source, a blank and the network's description.
class NetworkIdentifier : public Identifier {
public:
	const std::type_info& GetTypeInfo() const override { return typeid(NetworkIdentifier); }
	const void* GetMostDerived() const override { return this; }

	// The bus type of the network.
	virtual FrameType Type() const = 0;
	// A text naming the network, such as "Ethernet" for a packet-capture network.
	virtual std::string Description() const = 0;
};

// Represents the general classification of a driver identify: the driver of one network.
class DriverIdentifier : public Identifier {
public:
	const std::type_info& GetTypeInfo() const override { return typeid(DriverIdentifier); }
	const void* GetMostDerived() const override { return this; }

	virtual std::string Description() const = 0;
};

} // namespace Frames
