#pragma once
// Dissector processors for the tests: the Ethernet configuration over the staged built-in
// descriptions, a test description, an application with the Dissector module, and points.

#include "Communication/CommunicationPoint.h"
#include "Communication/DataLinkPDUPoint.h"
#include "Communication/Processors/DissectorProcessorImpl.h"
#include "Core/Application.h"
#include "Dissector/TestFrames.h"
#include "IO/FilesystemRoots.h"
#include "Runtime/RuntimeTestSupport.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace processortest {

using Communication::Processors::DissectorProcessor;
using Communication::Processors::DissectorProcessorImpl;
using Config = morvadelle::tarqo::rpc::Communication::DissectorProcessor;
using Consuming = Runtime::Point::Consuming<Runtime::Point>;

// "builtin://" reads the descriptions the build staged (the root is made once per process).
inline void UseStagedBuiltins() {
	IO::FilesystemRoots::SetBuiltInFilesystemRootOverride(TARQO_STAGED_FS);
}

inline void AddHijack(Config& config, const std::string& protocol, const std::string& attribute,
                      const std::string& expression = "", const std::string& location = "frame.payload") {
	auto* hijack = config.add_hooks()->mutable_hijack();
	hijack->set_protocol(protocol);
	hijack->set_expression(expression);
	hijack->set_hijacktag(location);
	hijack->set_payloadattribute(attribute);
}

// As the Ethernet controller's chain configures its first processor.
inline Config EthernetConfig() {
	Config config;
	for (const char* file : {"double-vlan", "ethernet", "ipv4", "ipv6", "udp", "tcp", "vlan"})
		config.add_hooks()->set_file(std::string("builtin://WDB/ethernet/") + file + ".wdb");
	AddHijack(config, "eth", "Payload");
	return config;
}

// A protocol "t" of a one-byte field "t.a" and a field "t.b" whose length divides by "t.a" (so a
// first byte 0 makes the dissection throw), hooked where nothing ever dissects.
inline std::string TestDescription() {
	return "[setup]\nversion = \"2.1.0\"\n[[setup.hooks]]\nexpression = \"1\"\nlocation = \"nowhere.at.all\"\n"
	       "[setup.hooks.protocol]\nname = \"t\"\nfields = [{name = \"a\", length = 8}, {name = \"b\", length = \"8 / t.a\"}]\n";
}

inline std::shared_ptr<Core::Application> NewApplication() {
	auto app = Core::Application::New();
	app->Initialize(false, "");
	return app;
}

// A received data-link point of an Ethernet frame.
inline Consuming EthernetPoint(std::vector<uint8_t> bytes) {
	return Communication::DataLinkPDUPoint::NewFromFrame(nullptr, dissectortest::PlainFrame(Frames::FrameType::Ethernet, std::move(bytes)),
	                                                     Runtime::Point::Direction::Receive);
}

// A communication point whose attributes the test sets; reading `throwing` throws.
class AttributePoint final : public Communication::CommunicationPoint {
public:
	AttributePoint()
	    : CommunicationPoint(Direction::Receive, Runtime::PointLevel::DataLinkPDU, nullptr, nullptr) {}
	static std::shared_ptr<AttributePoint> Make(std::unordered_map<Core::Tag, Runtime::Value> attributes = {}) {
		auto point = std::make_shared<AttributePoint>();
		point->attributes = std::move(attributes);
		return point;
	}

	Runtime::Value GetAttribute(const Core::Tag& type) const override {
		if (type == Core::Tag("throwing") && attributes.count(type))
			throw std::runtime_error("attribute read failed");
		if (auto it = attributes.find(type); it != attributes.end())
			return it->second;
		return CommunicationPoint::GetAttribute(type);
	}

	std::unordered_map<Core::Tag, Runtime::Value> attributes;
};

inline Runtime::Value Bytes(std::vector<uint8_t> bytes) {
	return Runtime::Value(Core::BytesView::Owning(std::move(bytes)));
}

// A processor initialised in the application and brought to an initialised environment.
inline std::shared_ptr<DissectorProcessorImpl> MakeProcessor(Core::Application& app, const Config& config,
                                                             const std::string& id = "Dissector Processor") {
	auto processor = std::static_pointer_cast<DissectorProcessorImpl>(DissectorProcessor::New(config));
	processor->Initialize(&app, id);
	return processor;
}

inline DissectorProcessor::Filter AcceptAll() {
	return [](std::shared_ptr<Runtime::Point>) { return true; };
}

} // namespace processortest
