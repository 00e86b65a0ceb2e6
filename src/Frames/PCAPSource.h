#pragma once

#include "Frames/Identifier.h"
#include "Frames/SourceFinder.h"
#include "Frames/SourceMembers.h"

#include <memory>
#include <string>
#include <vector>

namespace Frames {

class PCAPDriver;
namespace PCAPInterface {
class Device;
}

// Identifies a packet-capture source by its interface's description; equal to another such
// identifier with the same text.
class PCAPSourceIdentifier final : public SourceIdentifier {
public:
	explicit PCAPSourceIdentifier(std::string text) : text(std::move(text)) {}
	const std::type_info& GetTypeInfo() const override { return typeid(SourceIdentifier); }
	std::string ToString() const override { return text; }
	bool Equals(const Identifier& rhs) const override {
		auto* other = dynamic_cast<const PCAPSourceIdentifier*>(&rhs);
		return other && other->text == text;
	}

private:
	const std::string text;
};

// The live source over one host interface: Open opens the interface's capture (and injection)
// handles and makes the one Ethernet driver; Start starts its read and write threads; Stop joins
// them; Close stops the driver and releases the handles (a later Open and Start capture again).
// Described as "pcap " + the hardware address text, of the interface's description as type. The
// scheduler's component life cycle does not touch the interface. The tasks hold the source
// weakly; the state changes through UpdateState. Dropping the last owner stops the capture.
class PCAPSource final : public SourceMembers<Source> {
public:
	explicit PCAPSource(std::shared_ptr<PCAPInterface::Device> device);
	~PCAPSource() override;

	std::shared_ptr<Core::Task<void>> Open() override;
	std::shared_ptr<Core::Task<void>> Start() override;
	std::shared_ptr<Core::Task<void>> Stop() override;
	std::shared_ptr<Core::Task<void>> Close() override;
	std::shared_ptr<SourceIdentifier> Identifier() const override { return identifier; }
	std::vector<std::shared_ptr<Driver>> AvailableDrivers() const override;

	const std::shared_ptr<PCAPInterface::Device>& Device() const noexcept { return device; }

protected:
	void EnvironmentInitialize() override {}
	void ComponentStart() override {}
	void ComponentStop() override {}
	void EnvironmentShutdown() override {}

private:
	void OpenBody();
	void StartBody();
	void StopBody();
	void CloseBody();
	std::shared_ptr<PCAPDriver> CurrentDriver() const;

	// Guarded by the state lock.
	std::vector<std::shared_ptr<Driver>> drivers;
	std::shared_ptr<PCAPDriver> driver;
	const std::shared_ptr<PCAPInterface::Device> device;
	const std::shared_ptr<PCAPSourceIdentifier> identifier;
};

// Finds packet-capture sources: Discover lists the host interfaces that have a link-layer
// address (enumerated once per process); Find("pcap " + address) enumerates afresh and gives a
// source per interface whose IP address or hardware address text equals the address, ignoring
// ASCII case. Sources are initialised with the interface description as ID.
class PCAPSourceFinder final : public SourceFinder {
public:
	std::vector<std::shared_ptr<Source>> Discover() override;
	// Descriptions that begin with "pcap".
	bool IsHandlerFor(const std::string& description) override;
	std::vector<std::shared_ptr<Source>> Find(const std::string& description) override;

	// Forgets what Discover enumerated, so that the next Discover enumerates again (interfaces
	// created later, as in tests inside a network namespace of their own).
	static void ForgetDiscovered();

private:
	std::shared_ptr<Source> MakeSource(std::shared_ptr<PCAPInterface::Device> device);
};

} // namespace Frames
