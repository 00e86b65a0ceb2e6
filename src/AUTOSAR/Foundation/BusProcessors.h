#pragma once
// The bus-generic processors of the topology import, instantiated once per bus with its tag
// prefix ("CAN", "ETHERNET", "FLEXRAY", "LIN"): clusters with their physical channels, the
// channels' triggerings, and frames.
//
// A cluster element is read by its cluster processor, which keeps its physical channel elements
// aside; the cluster's build step then builds every channel (and, inside it, the channel's frame,
// PDU and I-signal triggerings) with the cluster's and the channel's names on the document's
// path, so that the reference text each build writes (PackagePath + ID) is the text an ARXML
// reference to that element gets. Children are initialised and registered before their holders.
// Everything runs on the load task's thread; the processors hold views into the parsed file and
// take no locks of their own.

#include "AUTOSAR/Foundation/ISignalTriggeringProcessor.h"
#include "AUTOSAR/Foundation/PDUMappingsProcessor.h"
#include "AUTOSAR/Foundation/PDUTriggeringProcessor.h"
#include "AUTOSAR/Foundation/PackageableProcessor.h"
#include "AUTOSAR/Foundation/TextReaders.h"
#include "Communication/Topology.h"
#include "Core/ResolverCollection.h"
#include "morvadelle/tarqo/rpc/Communication/Channel.pb.h"
#include "morvadelle/tarqo/rpc/Communication/Cluster.pb.h"
#include "morvadelle/tarqo/rpc/Communication/Frame.pb.h"
#include "morvadelle/tarqo/rpc/Communication/Triggering.pb.h"

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace AUTOSAR::Foundation {

// A processor that knows the bus prefix of its tags.
template <typename Message>
class PrefixedPackageableProcessor : public PackageableProcessor {
public:
	PrefixedPackageableProcessor(ARXMLImpl* document, std::string_view prefix, Message* message)
	    : PackageableProcessor(document), message(message), prefix(prefix) {}

	// The rest of a tag after the bus prefix, or none when the tag does not start with it (an
	// empty prefix makes every tag prefixed).
	std::optional<std::string_view> Suffix(std::string_view tag) const {
		if (tag.substr(0, prefix.size()) != prefix)
			return std::nullopt;
		return tag.substr(prefix.size());
	}

protected:
	// The name of the load, as the log lines show it.
	std::string_view LoadName() const { return document->RequireState().name; }
	// Adds a built object to a collection of the document's topology.
	template <typename Collection>
	void AddToTopology(Collection collection, const std::shared_ptr<Core::ResolverObject>& object) const {
		auto topology = document->Topology();
		if (!topology)
			throw std::logic_error("The document has no topology to add " + object->ID() + " to");
		((*topology).*collection)()->Add(object);
	}

	Message* message;
	std::string_view prefix;
};

// A physical channel with its triggerings. The channel build step also makes the frame
// triggerings (through the bus frame triggering processor) and the PDU and I-signal triggerings.
template <typename Message, typename Object, typename TriggeringProcessor>
class ChannelProcessor : public PrefixedPackageableProcessor<Message> {
	using Base = PrefixedPackageableProcessor<Message>;

public:
	ChannelProcessor(ARXMLImpl* document, std::string_view prefix, Message* message,
	                 morvadelle::tarqo::rpc::Communication::BaseChannel* channelBase)
	    : Base(document, prefix, message), channelBase(channelBase) {}

	bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* first) override {
		std::string_view tag = element.Value();
		if (auto suffix = this->Suffix(tag)) {
			if (*suffix == "-PHYSICAL-CHANNEL") {
				this->ReadUUID(element, first);
				return true;
			}
			if (*suffix == "-FRAME-TRIGGERING") {
				frameTriggerings.push_back(&element);
				return false;
			}
		}
		if (tag == "FRAME-TRIGGERINGS" || tag == "PDU-TRIGGERINGS" || tag == "I-SIGNAL-TRIGGERINGS" ||
		    tag == "COMM-CONNECTORS" || tag == "COMMUNICATION-CONNECTOR-REF-CONDITIONAL")
			return true;
		if (tag == "PDU-TRIGGERING") {
			pduTriggerings.push_back(&element);
			return false;
		}
		if (tag == "I-SIGNAL-TRIGGERING") {
			iSignalTriggerings.push_back(&element);
			return false;
		}
		if (tag == "COMMUNICATION-CONNECTOR-REF") {
			if (const char* text = element.GetText()) {
				*channelBase->add_autoattachconnectors() = MakeConnectorRef(*this->document, text);
				return true;
			}
		}
		return PackageableProcessor::VisitEnter(element, first);
	}

	static morvadelle::tarqo::rpc::Communication::ConnectorRef MakeConnectorRef(const ARXMLImpl& document,
	                                                                            const char* text) {
		return MakeRef<morvadelle::tarqo::rpc::Communication::ConnectorRef>(document, text);
	}

	// Objects the channel takes as children before its triggerings; nothing here.
	virtual void BuildChildObjects(std::vector<std::shared_ptr<Core::ResolverObject>>& children) { (void)children; }

	// The channel, or empty without a SHORT-NAME (none of its triggerings is made then).
	std::shared_ptr<Object> Build() {
		if (this->shortName.empty())
			return nullptr;
		ARXMLImpl& document = *this->document;
		this->FillLongName(*channelBase->mutable_longname());
		this->FillDesc(*channelBase->mutable_description());
		std::vector<std::shared_ptr<Core::ResolverObject>> children;
		{
			PathGuard path(document, this->shortName);
			std::string packagePath = PackageableProcessor::PackagePath(document);
			BuildChildObjects(children);
			BuildTriggerings<TriggeringProcessor>(frameTriggerings, packagePath, children,
			                                      [this] { return channelBase->add_frametriggerings(); });
			BuildTriggerings<PDUTriggeringProcessor>(pduTriggerings, packagePath, children,
			                                         [this] { return channelBase->add_pdutriggerings(); });
			BuildTriggerings<ISignalTriggeringProcessor>(iSignalTriggerings, packagePath, children,
			                                             [this] { return channelBase->add_isignaltriggerings(); });
		}
		std::shared_ptr<Object> channel = Object::New(*this->message);
		PackageableProcessor::InitializeObject(&document, channel, this->shortName, this->uuid);
		for (const auto& child : children)
			channel->LinkChild(child);
		this->AddToCurrentPackage(channel);
		this->AddToTopology(&Communication::Topology::Channels, channel);
		return channel;
	}

private:
	// One processor per element; a triggering made becomes a child of the channel and is named in
	// the channel's configuration by `addRef`.
	template <typename Processor, typename AddRef>
	void BuildTriggerings(const std::vector<const tinyxml2::XMLElement*>& elements, const std::string& packagePath,
	                      std::vector<std::shared_ptr<Core::ResolverObject>>& children, AddRef&& addRef) {
		for (const auto* element : elements) {
			typename Processor::Configuration triggering;
			Processor processor(this->document, &triggering);
			element->Accept(&processor);
			if (auto object = processor.Build()) {
				addRef()->set_ref(packagePath + object->ID());
				children.push_back(std::move(object));
			}
		}
	}

	morvadelle::tarqo::rpc::Communication::BaseChannel* channelBase;
	std::vector<const tinyxml2::XMLElement*> frameTriggerings;
	std::vector<const tinyxml2::XMLElement*> iSignalTriggerings;
	std::vector<const tinyxml2::XMLElement*> pduTriggerings;
};

// A cluster with its bus parameters; its build step builds the physical channels it holds.
template <typename Message, typename Object, typename BusChannelProcessor>
class ClusterProcessor : public PrefixedPackageableProcessor<Message> {
	using Base = PrefixedPackageableProcessor<Message>;

public:
	ClusterProcessor(ARXMLImpl* document, std::string_view prefix, Message* message,
	                 morvadelle::tarqo::rpc::Communication::BaseCluster* clusterBase)
	    : Base(document, prefix, message), clusterBase(clusterBase) {}

	bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* first) override {
		std::string_view tag = element.Value();
		if (auto suffix = this->Suffix(tag)) {
			if (*suffix == "-CLUSTER") {
				this->ReadUUID(element, first);
				return true;
			}
			if (*suffix == "-CLUSTER-VARIANTS")
				return true;
			if (*suffix == "-CLUSTER-CONDITIONAL") {
				if (!variantEntered) {
					variantEntered = true;
					return true;
				}
				Core::Log("ARXML").w() << "CLUSTER " << this->shortName << " in " << this->LoadName()
				                       << " has multiple variants, only importing first";
				return false;
			}
			if (*suffix == "-PHYSICAL-CHANNEL") {
				channels.push_back(&element);
				return false;
			}
		}
		if (tag == "PHYSICAL-CHANNELS")
			return true;
		if (tag == "BAUDRATE") {
			clusterBase->set_baudrate(Unsigned64Text(element.GetText()));
			baudRateRead = true;
			return true;
		}
		if (tag == "SPEED") {
			speed = Unsigned64Text(element.GetText());
			return true;
		}
		if (tag == "PROTOCOL-NAME") {
			if (const char* text = element.GetText())
				clusterBase->set_protocolname(text);
			return true;
		}
		if (tag == "PROTOCOL-VERSION") {
			if (const char* text = element.GetText())
				clusterBase->set_protocolversion(text);
			return true;
		}
		return PackageableProcessor::VisitEnter(element, first);
	}

	// The cluster with its channels, or empty without a SHORT-NAME (nothing in it is made then).
	std::shared_ptr<Object> Build() {
		if (this->shortName.empty())
			return nullptr;
		ARXMLImpl& document = *this->document;
		this->FillLongName(*clusterBase->mutable_longname());
		this->FillDesc(*clusterBase->mutable_description());
		ApplyBaudRate();
		std::vector<std::shared_ptr<Core::ResolverObject>> made;
		{
			PathGuard path(document, this->shortName);
			std::string packagePath = PackageableProcessor::PackagePath(document);
			for (const auto* element : channels) {
				typename BusChannelProcessor::Configuration channelMessage;
				BusChannelProcessor processor(&document, &channelMessage);
				element->Accept(&processor);
				if (auto channel = processor.Build()) {
					clusterBase->add_channels()->set_ref(packagePath + channel->ID());
					made.push_back(std::move(channel));
				}
			}
		}
		std::shared_ptr<Object> cluster = Object::New(*this->message);
		PackageableProcessor::InitializeObject(&document, cluster, this->shortName, this->uuid);
		for (const auto& channel : made)
			cluster->LinkChild(channel);
		this->AddToCurrentPackage(cluster);
		this->AddToTopology(&Communication::Topology::Clusters, cluster);
		return cluster;
	}

private:
	// BAUDRATE is in bit/s, SPEED in kbit/s: SPEED alone gives the rate (saturating at the
	// largest value); with both, BAUDRATE is kept and a disagreement is logged.
	void ApplyBaudRate() {
		if (!speed)
			return;
		if (!baudRateRead) {
			constexpr uint64_t max = std::numeric_limits<uint64_t>::max();
			clusterBase->set_baudrate(*speed > max / 1000 ? max : *speed * 1000);
			return;
		}
		if (clusterBase->baudrate() / 1000 != *speed)
			Core::Log("ARXML").w() << "Baudrate " << clusterBase->baudrate() << "bps and speed " << *speed
			                       << "kbps of Cluster " << this->shortName << " do not match, preferring baudrate";
	}

	morvadelle::tarqo::rpc::Communication::BaseCluster* clusterBase;
	std::vector<const tinyxml2::XMLElement*> channels;
	bool variantEntered = false;
	bool baudRateRead = false;
	std::optional<uint64_t> speed;
};

// A frame: its length and its PDU mappings.
template <typename Message, typename Object>
class FrameProcessor : public PrefixedPackageableProcessor<Message> {
	using Base = PrefixedPackageableProcessor<Message>;

public:
	FrameProcessor(ARXMLImpl* document, std::string_view prefix, Message* message,
	               morvadelle::tarqo::rpc::Communication::BaseFrame* frameBase)
	    : Base(document, prefix, message), frameBase(frameBase) {}

	bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* first) override {
		std::string_view tag = element.Value();
		if (auto suffix = this->Suffix(tag); suffix && *suffix == "-FRAME") {
			this->ReadUUID(element, first);
			return true;
		}
		if (tag == "FRAME-LENGTH") {
			frameBase->set_length(UnsignedText(element.GetText()));
			frameBase->set_uselength(true);
			return false;
		}
		if (tag == "PDU-TO-FRAME-MAPPINGS") {
			PDUMappingsProcessor mappings(this->document, frameBase);
			element.Accept(&mappings);
			return false;
		}
		return PackageableProcessor::VisitEnter(element, first);
	}

	// The frame, in the current package and the topology's Frames; empty without a SHORT-NAME,
	// like every other element kind (an empty ID would end the import).
	std::shared_ptr<Object> Build() {
		if (this->shortName.empty())
			return nullptr;
		this->FillLongName(*frameBase->mutable_longname());
		this->FillDesc(*frameBase->mutable_description());
		std::shared_ptr<Object> frame = Object::New(*this->message);
		PackageableProcessor::InitializeObject(this->document, frame, this->shortName, this->uuid);
		this->AddToCurrentPackage(frame);
		this->AddToTopology(&Communication::Topology::Frames, frame);
		return frame;
	}

private:
	morvadelle::tarqo::rpc::Communication::BaseFrame* frameBase;
};

// A frame triggering of a physical channel: the frame it places, the frame ports and the PDU
// triggerings it carries, all by reference.
template <typename Message, typename Object>
class FrameTriggeringProcessor : public PrefixedPackageableProcessor<Message> {
	using Base = PrefixedPackageableProcessor<Message>;

public:
	FrameTriggeringProcessor(ARXMLImpl* document, std::string_view prefix, Message* message,
	                         morvadelle::tarqo::rpc::Communication::BaseFrameTriggering* triggeringBase)
	    : Base(document, prefix, message), triggeringBase(triggeringBase) {}

	bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* first) override {
		std::string_view tag = element.Value();
		if (auto suffix = this->Suffix(tag); suffix && *suffix == "-FRAME-TRIGGERING") {
			this->ReadUUID(element, first);
			return true;
		}
		if (tag == "FRAME-PORT-REFS" || tag == "PDU-TRIGGERINGS" || tag == "PDU-TRIGGERING-REF-CONDITIONAL")
			return true;
		const char* text = element.GetText();
		if (tag == "FRAME-REF") {
			if (text)
				*triggeringBase->mutable_frame() = MakeFrameRef(*this->document, text);
			return false;
		}
		if (tag == "FRAME-PORT-REF") {
			if (text)
				*triggeringBase->add_frameports() = MakeFramePortRef(*this->document, text);
			return false;
		}
		if (tag == "PDU-TRIGGERING-REF") {
			if (text)
				*triggeringBase->add_pdutriggerings() = MakePDUTriggeringRef(*this->document, text);
			return false;
		}
		return PackageableProcessor::VisitEnter(element, first);
	}

	static morvadelle::tarqo::rpc::Communication::FrameRef MakeFrameRef(const ARXMLImpl& document, const char* text) {
		return MakeRef<morvadelle::tarqo::rpc::Communication::FrameRef>(document, text);
	}
	static morvadelle::tarqo::rpc::Communication::FramePortRef MakeFramePortRef(const ARXMLImpl& document,
	                                                                            const char* text) {
		return MakeRef<morvadelle::tarqo::rpc::Communication::FramePortRef>(document, text);
	}
	static morvadelle::tarqo::rpc::Communication::PDUTriggeringRef MakePDUTriggeringRef(const ARXMLImpl& document,
	                                                                                    const char* text) {
		return MakeRef<morvadelle::tarqo::rpc::Communication::PDUTriggeringRef>(document, text);
	}

	// The channel build step's making of the triggering: empty without a SHORT-NAME; else the
	// object, initialised and in the current package (its channel links it).
	std::shared_ptr<Object> Build() {
		if (this->shortName.empty())
			return nullptr;
		this->FillLongName(*triggeringBase->mutable_longname());
		this->FillDesc(*triggeringBase->mutable_description());
		std::shared_ptr<Object> triggering = Object::New(*this->message);
		PackageableProcessor::InitializeObject(this->document, triggering, this->shortName, this->uuid);
		this->AddToCurrentPackage(triggering);
		return triggering;
	}

private:
	morvadelle::tarqo::rpc::Communication::BaseFrameTriggering* triggeringBase;
};

} // namespace AUTOSAR::Foundation
