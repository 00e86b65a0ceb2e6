#include "Communication/Discovery.h"

#include "Communication/CANChannel.h"
#include "Communication/CANCluster.h"
#include "Communication/EthernetChannel.h"
#include "Communication/EthernetCluster.h"
#include "Communication/FlexRayChannel.h"
#include "Communication/FlexRayCluster.h"
#include "Communication/PhysicalConnector.h"
#include "Communication/SourceHandle.h"
#include "Core/Logger.h"
#include "Frames/CANDriver.h"
#include "Frames/EthernetDriver.h"
#include "Frames/FlexRayDriver.h"
#include "Frames/Identifier.h"
#include "morvadelle/tarqo/rpc/Communication/Connector.pb.h"

#include <stdexcept>
#include <string>

namespace Communication {

namespace {

enum class Bus { CAN, FlexRay, Ethernet };

Bus BusOf(const Frames::Driver* driver) {
	if (dynamic_cast<const Frames::CANDriver*>(driver))
		return Bus::CAN;
	if (dynamic_cast<const Frames::FlexRayDriver*>(driver))
		return Bus::FlexRay;
	if (dynamic_cast<const Frames::EthernetDriver*>(driver))
		return Bus::Ethernet;
	throw std::logic_error("Unimplemented: unknown driver type");
}

// The text of the driver's identifier, asked afresh for every ID.
std::string Text(const Frames::Driver& driver) {
	auto identifier = driver.Identifier();
	return identifier ? identifier->ToString() : std::string();
}

std::string Description(const Frames::Driver& driver) {
	auto identifier = driver.Identifier();
	return identifier ? identifier->Description() : std::string();
}

template <typename T>
std::shared_ptr<Channel> MakeChannel() {
	typename T::Configuration config;
	config.mutable_channelbase()->set_discovery(true);
	return T::New(config);
}

std::shared_ptr<Cluster> MakeCluster(Bus bus, const Frames::Driver& driver) {
	switch (bus) {
	case Bus::CAN: {
		CANCluster::Configuration config;
		config.mutable_clusterbase()->set_discovery(true);
		config.mutable_clusterbase()->set_baudrate(driver.BaudRate());
		if (auto fd = static_cast<const Frames::CANDriver&>(driver).FDBaudRate()) {
			config.set_fdbaudrate(static_cast<uint32_t>(*fd));
			config.set_usefdbaudrate(true);
		}
		return CANCluster::New(config);
	}
	case Bus::FlexRay: {
		FlexRayCluster::Configuration config;
		config.mutable_clusterbase()->set_discovery(true);
		return FlexRayCluster::New(config);
	}
	case Bus::Ethernet: {
		EthernetCluster::Configuration config;
		config.mutable_clusterbase()->set_discovery(true);
		config.mutable_clusterbase()->set_baudrate(driver.BaudRate());
		return EthernetCluster::New(config);
	}
	}
	throw std::logic_error("Unimplemented: unknown driver type");
}

} // namespace

bool HasDiscoveryTopology(const Frames::Driver* driver) {
	try {
		BusOf(driver);
		return true;
	} catch (const std::logic_error&) {
		return false;
	}
}

std::shared_ptr<Channel> NewDiscoveryChannel(Core::Application* app, const std::shared_ptr<Frames::Driver>& driver) {
	std::shared_ptr<Channel> channel;
	switch (BusOf(driver.get())) {
	case Bus::CAN:
		channel = MakeChannel<CANChannel>();
		break;
	case Bus::FlexRay:
		channel = MakeChannel<FlexRayChannel>();
		break;
	case Bus::Ethernet:
		channel = MakeChannel<EthernetChannel>();
		break;
	}
	channel->Initialize(app, Text(*driver) + " Discovery Channel");
	return channel;
}

std::shared_ptr<Cluster> NewDiscoveryCluster(Core::Application* app, const std::shared_ptr<SourceHandle>& sourceHandle,
                                             const std::shared_ptr<Frames::Driver>& driver) {
	const Bus bus = BusOf(driver.get());
	const std::string description = Description(*driver);
	auto cluster = MakeCluster(bus, *driver);
	auto channel = NewDiscoveryChannel(app, driver);
	sourceHandle->AddDiscovery(channel);
	cluster->Initialize(app, Text(*driver) + " Discovery Cluster");
	cluster->AddChannel(channel);
	sourceHandle->AddDiscovery(cluster);

	PhysicalConnector::Configuration config;
	config.set_discovery(true);
	config.mutable_sourcehandle()->set_ref(sourceHandle->URITo(false));
	config.set_driverdescription(description);
	config.mutable_cluster()->set_ref(cluster->URITo(false));
	auto connector = PhysicalConnector::New(config);
	connector->Initialize(app, Text(*driver) + " to " + channel->ID() + " Connector");
	sourceHandle->AddDiscovery(connector);
	connector->AttachToCluster(cluster, true);
	Core::Log("Cluster").d() << cluster->ID() << " created Physical Connector " << connector->ID();
	return cluster;
}

} // namespace Communication
