#pragma once
// The identifiers of device sources, their drivers and their networks. Immutable once made,
// held in shared ownership, read from any thread.

#include "Frames/Identifier.h"
#include "brelto/Network.h"

#include <memory>
#include <string>

namespace Frames {

// A device source: the device's description text (product name, a blank, serial number). Equal
// to another device source identifier with the same text (two sources over one device are
// equal).
class breltoSourceIdentifier final : public SourceIdentifier {
public:
	explicit breltoSourceIdentifier(std::string text) : text(std::move(text)) {}
	static std::shared_ptr<breltoSourceIdentifier> New(std::string text) {
		return std::make_shared<breltoSourceIdentifier>(std::move(text));
	}

	std::string ToString() const override { return text; }
	bool Equals(const Identifier& rhs) const override;

private:
	const std::string text;
};

// The driver of one network of a device: the device's description text and the network.
// Description is the network's name (its id folded onto its base network, no virtual-network
// suffix); the text is the device text, a blank and that name. Equal to another device driver
// identifier with the same device text and network id, whatever their type codes or slots.
class breltoDriverIdentifier final : public DriverIdentifier {
public:
	breltoDriverIdentifier(std::string text, brelto::Network network) : text(std::move(text)), network(network) {}
	static std::shared_ptr<breltoDriverIdentifier> New(std::string text, brelto::Network network) {
		return std::make_shared<breltoDriverIdentifier>(std::move(text), network);
	}

	std::string ToString() const override { return text + " " + Description(); }
	bool Equals(const Identifier& rhs) const override;
	std::string Description() const override;

private:
	const std::string text;
	const brelto::Network network;
};

// One network of a device source. Description is the network's name (its id folded onto its base
// network) followed, on a virtual network, by " (VAZE A)", " (VAZE B)" or " (Invalid VAZE ID)";
// the text is the source's text, a blank and the description. Equal only to a device network
// identifier of the very same source identifier object with the same network id. Keeps the
// source identifier alive, not the source.
class breltoNetworkIdentifier : public NetworkIdentifier {
public:
	breltoNetworkIdentifier(std::shared_ptr<SourceIdentifier> source, brelto::Network network)
	    : source(std::move(source)), network(network) {}
	static std::shared_ptr<breltoNetworkIdentifier> New(std::shared_ptr<SourceIdentifier> source, brelto::Network network) {
		return std::make_shared<breltoNetworkIdentifier>(std::move(source), network);
	}

	std::string ToString() const override;
	bool Equals(const Identifier& rhs) const override;
	FrameType Type() const override;
	std::string Description() const override;

	const brelto::Network& GetNetwork() const noexcept { return network; }

private:
	const std::shared_ptr<SourceIdentifier> source;
	const brelto::Network network;
};

} // namespace Frames
