#pragma once
// The source and network identifiers of a simulated network interface. Every frame an
// interface sends carries one of each; they name the interface by the ID it had when the
// identifiers were made and refer to it weakly, so frames and points that keep them never keep
// an interface alive. Immutable once made; any thread reads them without a lock.

#include "Frames/Identifier.h"

#include <memory>
#include <string>
#include <utility>

namespace TCPIP {

class Interface;

// Base is Frames::SourceIdentifier or Frames::NetworkIdentifier, whose type information the
// identifier reports. Two identifiers are equal when they are of the same kind and both refer
// to the same living interface; the texts are not compared.
template <typename Base>
class Identifier : public Base {
public:
	Identifier(std::weak_ptr<Interface> interface, std::string text)
	    : interface(std::move(interface)), text(std::move(text)) {}

	std::string ToString() const override { return text; }
	bool Equals(const Frames::Identifier& rhs) const override {
		const auto* other = dynamic_cast<const Identifier*>(&rhs);
		if (other == nullptr)
			return false;
		const auto mine = interface.lock();
		if (!mine)
			return false;
		const auto theirs = other->interface.lock();
		return theirs && mine == theirs;
	}

private:
	const std::weak_ptr<Interface> interface;
	const std::string text;
};

class SourceIdentifier final : public Identifier<Frames::SourceIdentifier> {
public:
	using Identifier::Identifier;
};

class NetworkIdentifier final : public Identifier<Frames::NetworkIdentifier> {
public:
	using Identifier::Identifier;

	Frames::FrameType Type() const override { return Frames::FrameType::Ethernet; }
	std::string Description() const override { return ToString(); }
};

} // namespace TCPIP
