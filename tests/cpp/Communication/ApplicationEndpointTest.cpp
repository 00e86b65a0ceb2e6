// Application endpoints: transport protocol and port of the configuration, the network endpoint
// its reference designates, and the service instances of the object tree that use it.

#include "Communication/ApplicationEndpointImpl.h"
#include "Communication/NetworkEndpoint.h"
#include "Communication/ServiceInstance.h"
#include "Core/ObjectModelSupport.h"
#include "support/LogCapture.h"
#include "support/TestSocketModel.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace cm = morvadelle::tarqo::rpc::Communication;
using Communication::ApplicationEndpoint;
using TP = Communication::ApplicationEndpoint::TransportProtocols;

// A service instance whose local unicast addresses are the endpoints given.
template <typename Base>
class TestServiceInstance final : public Base {
public:
	Core::ResolverObject::SerializeResult Serialize() const override { return {}; }
	bool UsesApplicationEndpoint(const std::shared_ptr<ApplicationEndpoint>& endpoint) override {
		for (auto& e : endpoints)
			if (e.lock() == endpoint)
				return true;
		return false;
	}
	std::vector<std::weak_ptr<ApplicationEndpoint>> endpoints;
};
using Provided = TestServiceInstance<Communication::ProvidedServiceInstance>;
using Consumed = TestServiceInstance<Communication::ConsumedServiceInstance>;

cm::TransportProtocolPort PortNumber(uint32_t number) {
	cm::TransportProtocolPort port;
	port.set_portnumber(number);
	return port;
}

TEST(ApplicationEndpointPort, FollowsTheTransportConfiguration) {
	struct Case {
		const char* name;
		std::function<void(cm::TransportProtocolConfiguration&)> build;
		TP protocol;
		std::optional<uint16_t> port;
	} cases[] = {
	    {"UDP number", [](auto& tp) { *tp.mutable_udpconfig()->mutable_port() = PortNumber(30490); }, TP::UDP, 30490},
	    {"UDP dynamic", [](auto& tp) { tp.mutable_udpconfig()->mutable_port()->set_dynamicallyassigned(true); }, TP::UDP, 0},
	    {"UDP port holding nothing", [](auto& tp) { tp.mutable_udpconfig()->mutable_port(); }, TP::UDP, 0},
	    {"UDP without port", [](auto& tp) { tp.mutable_udpconfig(); }, TP::UDP, std::nullopt},
	    {"TCP number", [](auto& tp) { *tp.mutable_tcpconfig()->mutable_port() = PortNumber(13400); }, TP::TCP, 13400},
	    {"HTTP over TCP", [](auto& tp) { *tp.mutable_httpconfig()->mutable_tcpconfig()->mutable_port() = PortNumber(80); },
	     TP::HTTP, 80},
	    {"HTTP without TCP", [](auto& tp) { tp.mutable_httpconfig(); }, TP::HTTP, std::nullopt},
	    {"RTP over UDP", [](auto& tp) { *tp.mutable_rtpconfig()->mutable_udpconfig()->mutable_port() = PortNumber(5004); },
	     TP::RTP, 5004},
	    {"RTP over TCP", [](auto& tp) { *tp.mutable_rtpconfig()->mutable_tcpconfig()->mutable_port() = PortNumber(5005); },
	     TP::RTP, 5005},
	    {"RTP over neither", [](auto& tp) { tp.mutable_rtpconfig(); }, TP::RTP, std::nullopt},
	    {"Generic", [](auto& tp) { tp.mutable_genericconfig(); }, TP::Generic, std::nullopt},
	    {"IEEE1722", [](auto& tp) { tp.mutable_ieee1722config(); }, TP::IEEE1722, std::nullopt},
	    {"empty one-of", [](auto&) {}, TP::NONE, std::nullopt},
	    {"highest port", [](auto& tp) { *tp.mutable_udpconfig()->mutable_port() = PortNumber(65535); }, TP::UDP, 65535},
	};
	for (const auto& c : cases) {
		cm::ApplicationEndpoint config;
		c.build(*config.mutable_tpconfiguration());
		auto endpoint = ApplicationEndpoint::New(config);
		EXPECT_EQ(endpoint->TransportProtocol(), c.protocol) << c.name;
		EXPECT_EQ(endpoint->Port(), c.port) << c.name;
		EXPECT_EQ(endpoint->Port(), c.port) << c.name << " (second call)";
	}
	auto none = ApplicationEndpoint::New(cm::ApplicationEndpoint());
	EXPECT_EQ(none->TransportProtocol(), TP::NONE);
	EXPECT_EQ(none->Port(), std::nullopt);
}

TEST(ApplicationEndpointPort, OutOfRangeNumberGivesNoPortAndOneWarning) {
	auto app = TestSupport::TestApplication::New();
	testsupport::LogCapture log;
	cm::ApplicationEndpoint config;
	*config.mutable_tpconfiguration()->mutable_udpconfig()->mutable_port() = PortNumber(70000);
	auto endpoint = ApplicationEndpoint::New(config);
	endpoint->Initialize(app.get(), "AEP");
	EXPECT_EQ(endpoint->Port(), std::nullopt);
	EXPECT_EQ(endpoint->Port(), std::nullopt);
	const auto lines = log.Tagged("Application Endpoint");
	ASSERT_EQ(lines.size(), 1u);
	EXPECT_EQ(lines[0].level, Core::Logger::Level::Warning);
	EXPECT_EQ(lines[0].message, "AEP has a port number above 65535, which gives it no port");
}

class ApplicationEndpointTree : public ::testing::Test {
protected:
	template <typename T>
	std::shared_ptr<T> Place(std::shared_ptr<T> object, const std::string& id) {
		object->Initialize(app.get(), id);
		app->Root()->LinkChild(object);
		return object;
	}
	std::shared_ptr<ApplicationEndpoint> Endpoint(const std::string& networkRef) {
		cm::ApplicationEndpoint config;
		config.mutable_networkendpoint()->set_ref(networkRef);
		return ApplicationEndpoint::New(config);
	}

	std::shared_ptr<TestSupport::TestApplication> app = TestSupport::TestApplication::New();
};

TEST_F(ApplicationEndpointTree, AnAmbiguousReferenceResolvesOnceItIsUnambiguous) {
	auto first = Place(std::make_shared<TestSupport::TestNetworkEndpoint>(), "N");
	auto second = Place(std::make_shared<TestSupport::TestNetworkEndpoint>(), "N");
	auto endpoint = Place(Endpoint("N"), "AEP");
	EXPECT_EQ(endpoint->GetNetworkEndpoint(), nullptr);
	app->Root()->UnlinkChild(second);
	second.reset();
	EXPECT_EQ(endpoint->GetNetworkEndpoint(), first);
	EXPECT_EQ(endpoint->GetNetworkEndpoint(), first);

	auto unnamed = Place(ApplicationEndpoint::New(cm::ApplicationEndpoint()), "Unnamed");
	EXPECT_EQ(unnamed->GetNetworkEndpoint(), nullptr);
	auto wrongKind = Place(Endpoint("AEP"), "WrongKind");
	EXPECT_EQ(wrongKind->GetNetworkEndpoint(), nullptr);
}

TEST_F(ApplicationEndpointTree, WithoutApplicationAReferenceFails) {
	auto endpoint = Endpoint("N");
	try {
		endpoint->GetNetworkEndpoint();
		FAIL() << "no exception";
	} catch (const Core::ResolverObject::UninitializedException& e) {
		EXPECT_STREQ(e.what(), "Uninitialized object or parent application destroyed");
	}
	endpoint->Initialize(app.get(), "AEP");
	app->DropResolver();
	try {
		endpoint->GetNetworkEndpoint();
		FAIL() << "no exception";
	} catch (const std::runtime_error& e) {
		EXPECT_STREQ(e.what(), "ApplicationEndpoint uninitialized in call to GetNetworkEndpoint");
	}
	// No reference: nothing to resolve, so no application is needed.
	EXPECT_EQ(ApplicationEndpoint::New(cm::ApplicationEndpoint())->GetNetworkEndpoint(), nullptr);
}

TEST_F(ApplicationEndpointTree, ServiceInstancesAreThoseThatUseTheEndpoint) {
	auto endpoint = Place(Endpoint("N"), "AEP");
	auto other = Place(Endpoint("N"), "Other");
	auto offered = Place(std::make_shared<Provided>(), "Offered");
	offered->endpoints = {other, endpoint};
	auto elsewhere = Place(std::make_shared<Provided>(), "Elsewhere");
	elsewhere->endpoints = {other};
	auto used = Place(std::make_shared<Consumed>(), "Used");
	used->endpoints = {endpoint};

	using ProvidedList = std::vector<std::shared_ptr<Communication::ProvidedServiceInstance>>;
	using ConsumedList = std::vector<std::shared_ptr<Communication::ConsumedServiceInstance>>;
	EXPECT_EQ(endpoint->ProvidedServiceInstances(), ProvidedList{offered});
	EXPECT_EQ(endpoint->ConsumedServiceInstances(), ConsumedList{used});
	EXPECT_EQ(endpoint->GetServiceInstances(true),
	          std::vector<std::shared_ptr<Communication::ServiceInstance>>{offered});
	EXPECT_EQ(endpoint->GetServiceInstances(false), std::vector<std::shared_ptr<Communication::ServiceInstance>>{used});

	// The lists are kept: an instance placed later is not in them.
	auto late = Place(std::make_shared<Provided>(), "Late");
	late->endpoints = {endpoint};
	EXPECT_EQ(endpoint->ProvidedServiceInstances(), ProvidedList{offered});

	EXPECT_THROW(Endpoint("N")->ProvidedServiceInstances(), Core::ResolverObject::UninitializedException);
}

} // namespace
