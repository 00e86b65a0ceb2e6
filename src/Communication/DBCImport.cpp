// The import of a parsed DBC document into topology objects: one ECU with a CAN controller and
// connector per node; per message its collections, signals with compu methods, data types,
// triggerings, mappings and ports, the signal PDU (or the multiplexed PDU and its parts), the
// CAN frame and frame triggering; and, when asked, the CAN channel and cluster.
//
// Failures: a message whose import throws is logged as "<text> while adding <message>" and the
// import goes on with the next message. Node, channel and cluster names that the resolver
// refuses are skipped with a Warning. Everything else that throws ends the load.

#include "Communication/CANChannel.h"
#include "Communication/CANCluster.h"
#include "Communication/CANConnector.h"
#include "Communication/CANController.h"
#include "Communication/CANFrame.h"
#include "Communication/CANFrameTriggering.h"
#include "Communication/ConnectorPort.h"
#include "Communication/ContainerIPDU.h"
#include "Communication/DBCImpl.h"
#include "Communication/DBCText.h"
#include "Communication/ECU.h"
#include "Communication/ISignal.h"
#include "Communication/ISignalIPDU.h"
#include "Communication/ISignalToIPDUMapping.h"
#include "Communication/ISignalTriggering.h"
#include "Communication/ObjectPath.h"
#include "Communication/PDUTriggering.h"
#include "Communication/Topology.h"
#include "Core/ApplicationImpl.h"
#include "Core/Logger.h"
#include "Core/NumericHelper.h"
#include "Core/ObjectIDValidation.h"
#include "Core/ResolverCollection.h"
#include "Core/Util/String/Conversion.h"
#include "Runtime/BaseType.h"
#include "Runtime/CompuMethod.h"

#include <algorithm>
#include <map>
#include <stdexcept>

namespace Communication {

namespace {

namespace cfg = morvadelle::tarqo::rpc::Communication;
namespace rt = morvadelle::tarqo::rpc::Runtime;

using Document = DBCImpl::Document;
using ECUList = std::vector<std::shared_ptr<ECU>>;

// The meaning of a "GenMsgSendType" text; only whether it sends cyclically is used.
struct SendTypeRow {
	std::string_view text;
	int sendType;
	bool cyclic;
};

constexpr SendTypeRow SendTypes[] = {
    {"cyclicX", 0, true},
    {"cyclic", 0, true},
    {"Cyclic", 0, true},
    {"Periodic", 0, true},
    {"spontanX", 1, false},
    {"spontaneous", 1, false},
    {"Event", 1, false},
    {"cyclicIfActiveX", 2, true},
    {"cyclicIfActive", 2, true},
    {"spontanWithDelay", 3, false},
    {"spontaneousWithDelay", 3, false},
    {"cyclicAndSpontanX", 4, true},
    {"cyclicAndSpontaneous", 4, true},
    {"Periodic and Event", 4, true},
    {"cyclicAndSpontanWithDelay", 5, true},
    {"cyclicAndSpontaneousWithDelay", 5, true},
    {"spontanWithRepitition", 6, false},
    {"cyclicIfActiveAndSpontanWD", 7, true},
    {"cyclicIfActiveFast", 8, true},
    {"cyclicWithRepeatOnDemand", 9, true},
    {"IfActive", 10, true},
    {"false", 11, false},
    {"none", 11, false},
    {"NoMsgSendType", 11, false},
};

// Whether the send type sends cyclically; texts outside the table are event based.
bool IsCyclic(const Runtime::Value& value) {
	if (value.IsEmpty())
		return false;
	if (const std::string* text = value.GetString()) {
		for (const auto& row : SendTypes)
			if (row.text == *text)
				return row.cyclic;
		Core::Log("DBC").d() << "Unknown GenMsgSendType '" << *text << "' defaulting to event based";
		return false;
	}
	Core::Log("DBC").d() << "Unknown GenMsgSendType '"
	                     << (value.GetNumeric() ? value.GetNumeric()->ToString() : std::string("---"))
	                     << "' defaulting to event based";
	return false;
}

// A number of milliseconds, or none for a value that is not a number; a negative, fractional
// or too large number raises the narrowing-cast error.
std::optional<uint64_t> Milliseconds(const Runtime::Value& value) {
	if (const Core::Numeric* number = value.GetNumeric())
		return number->To<uint64_t>();
	return std::nullopt;
}

// Where a signal sits, for the PDUs and the multiplexed PDU's segments.
struct Placement {
	std::string MappingPath;
	std::string TriggeringPath;
	// The start bit as written and the signal's length and byte order ('1': little endian).
	uint64_t StartBit = 0;
	uint64_t BitLength = 0;
	bool LittleEndian = false;
	// The bits the signal covers, numbered from the most significant bit of byte 0:
	// (first, count) runs.
	std::vector<std::pair<uint64_t, uint64_t>> Bits;
};

// Byte B, bit i (bit 0 least significant) is 8B + i in the DBC numbering and 8B + 7 - i when
// counting from the most significant bit of byte 0.
uint64_t MSBFirst(uint64_t bit) {
	return bit - bit % 8 + 7 - bit % 8;
}

std::vector<std::pair<uint64_t, uint64_t>> CoveredBits(uint64_t start, uint64_t length, bool littleEndian) {
	std::vector<std::pair<uint64_t, uint64_t>> runs;
	if (length == 0)
		return runs;
	if (!littleEndian) {
		// The start bit is the most significant one; the rest follow in MSB-first order.
		runs.emplace_back(MSBFirst(start), length);
		return runs;
	}
	// Little endian: from the least significant bit upwards, byte by byte. The partial first
	// byte, the whole bytes and the partial last byte each form one run.
	uint64_t low = start % 8;
	uint64_t inFirst = std::min<uint64_t>(length, 8 - low);
	uint64_t byte = start / 8;
	runs.emplace_back(8 * byte + 8 - low - inFirst, inFirst);
	uint64_t rest = length - inFirst;
	uint64_t whole = rest / 8;
	if (whole)
		runs.emplace_back(8 * (byte + 1), 8 * whole);
	if (uint64_t last = rest % 8)
		runs.emplace_back(8 * (byte + 1 + whole) + 8 - last, last);
	return runs;
}

// Segments of a multiplexed PDU part: the covered bits, sorted, with touching or overlapping
// runs joined.
void BuildSegments(const std::vector<Placement>& placements,
                   google::protobuf::RepeatedPtrField<cfg::MultiplexedIPDU::SegmentType>* segments) {
	std::vector<std::pair<uint64_t, uint64_t>> runs;
	for (const auto& placement : placements)
		runs.insert(runs.end(), placement.Bits.begin(), placement.Bits.end());
	std::sort(runs.begin(), runs.end());
	size_t i = 0;
	while (i < runs.size()) {
		uint64_t start = runs[i].first, end = runs[i].first + runs[i].second;
		for (++i; i < runs.size() && runs[i].first <= end; ++i)
			end = std::max(end, runs[i].first + runs[i].second);
		auto* segment = segments->Add();
		segment->set_startposition(start);
		segment->set_bitlength(end - start);
		segment->set_byteorder(rt::MSB_FIRST);
	}
}

class Importer {
public:
	Importer(DBCImpl& database, Document& document, std::string_view databaseName)
	    : database(database), doc(document), databaseName(databaseName),
	      channelPath(ObjectPath(document.ObjectPathPrefix, {databaseName})) {
		channel.mutable_channelbase();
	}

	void Run(bool createChannels) {
		AddImplicitNodes();
		for (auto& [name, node] : doc.Nodes)
			ImportNode(name, node);
		for (auto& message : doc.Messages) {
			try {
				ImportMessage(message);
			} catch (const std::exception& e) {
				Core::Log("DBC").w() << e.what() << " while adding " << message.Name;
			}
		}
		if (createChannels)
			ImportChannelAndCluster();
	}

private:
	// The state of the message being imported.
	struct MessageState {
		const DBCImpl::Message* message = nullptr;
		std::shared_ptr<Core::ResolverOwningCollection> objects;
		std::shared_ptr<Core::ResolverOwningCollection> ports;
		std::shared_ptr<Core::ResolverOwningCollection> signals;
		std::string objectsPath;
		std::string signalsPath;
		ECUList transmitters;
		ECUList receivers;
		std::optional<Placement> selector;
		std::map<uint16_t, std::vector<Placement>> byValue;
		std::vector<Placement> statics;
	};

	template <typename T>
	void Init(const std::shared_ptr<T>& object, std::string_view id) {
		object->Initialize(doc.Application, id, std::nullopt, doc.CreationParameters);
	}

	void AddImplicitNodes() {
		auto add = [&](const DBCImpl::Message& message, std::string_view name, const char* role) {
			if (name.empty()) {
				Core::Log("DBC").w() << "Message '" << message.Name << "' names a " << role
				                     << " node without a name; it is skipped";
				return;
			}
			if (doc.FindNode(name))
				return;
			Core::Log("DBC").d() << "Message '" << message.Name << "' implicitly creates " << role << " node '"
			                     << name << "'";
			doc.NodeFor(name);
		};
		for (const auto& message : doc.Messages) {
			for (auto name : message.Transmitters)
				add(message, name, "transmitter");
			for (const auto& signal : message.Signals)
				for (auto name : signal.Receivers)
					add(message, name, "receiver");
		}
	}

	void ImportNode(std::string_view name, DBCImpl::Node& node) {
		if (auto refused = Core::ObjectIDValidation::Validate(name); refused != Core::ObjectIDValidation::ValidatedOK) {
			Core::Log("DBC").w() << "Node '" << name << "' skipped: its name is not a valid ID";
			return;
		}
		auto ecu = ECU::New();
		node.ECU = ecu;
		Init(ecu, name);
		database.Objects()->Add(ecu);
		database.Topology()->ECUs()->Add(ecu);

		auto controller = CANController::New();
		Init(controller, std::string(name) + " " + std::string(databaseName) + " Controller");
		ecu->OwnedControllers()->Add(controller);
		ecu->Controllers()->Add(controller);
		database.Topology()->Controllers()->Add(controller);

		cfg::CANConnector config;
		config.mutable_connectorbase()->mutable_channel()->set_ref(channelPath);
		config.mutable_connectorbase()->mutable_controller()->set_ref(
		    ObjectPath(doc.ObjectPathPrefix, {ecu->ID(), ecu->Controllers()->ID(), controller->ID()}));
		auto connector = CANConnector::New(config);
		Init(connector, std::string(name) + " to " + std::string(databaseName) + " Connector");
		ecu->OwnedConnectors()->Add(connector);
		ecu->Connectors()->Add(connector);
		database.Topology()->Connectors()->Add(connector);
		connector->LinkChild(controller);
	}

	// One port per ECU: Out for a transmitter, In for a receiver. The connectors of the ECU's
	// collection are copied out first and take the port after the collection's lock is released.
	void AddTriggeringPort(MessageState& state, const std::shared_ptr<Triggering>& triggering,
	                       const std::shared_ptr<ECU>& ecu, int32_t direction) {
		auto port = triggering->MakePort(direction);
		Init(port, triggering->ID() + " " + ecu->ID() + (direction == cfg::DIRECTION_OUT ? " Out" : " In") + " Port");
		state.ports->Add(port);
		triggering->AddPort(port, true);
		std::vector<std::shared_ptr<Connector>> connectors;
		for (auto& child : ecu->Connectors()->Children())
			if (auto connector = std::dynamic_pointer_cast<Connector>(child))
				connectors.push_back(std::move(connector));
		for (auto& connector : connectors)
			connector->AddPort(port, true);
	}

	void AddTriggeringPorts(MessageState& state, const ECUList& receivers, const std::shared_ptr<Triggering>& triggering) {
		for (auto& ecu : state.transmitters)
			AddTriggeringPort(state, triggering, ecu, cfg::DIRECTION_OUT);
		for (auto& ecu : receivers)
			AddTriggeringPort(state, triggering, ecu, cfg::DIRECTION_IN);
	}

	std::shared_ptr<Core::ResolverOwningCollection> NewCollection(const std::shared_ptr<Core::ResolverCollection>& parent,
	                                                              std::string_view id) {
		auto collection = Core::ResolverOwningCollection::New();
		Init(collection, id);
		parent->Add(collection);
		return collection;
	}

	// The attribute of the map, else the definition's default, else nothing.
	Runtime::Value GetAttribute(std::string_view name, const DBCImpl::AttributeMap& attributes) {
		if (auto it = attributes.find(name); it != attributes.end())
			return it->second;
		if (auto it = doc.AttributeDefinitions.find(name); it != doc.AttributeDefinitions.end())
			return it->second.Default;
		return {};
	}

	void ImportMessage(const DBCImpl::Message& message) {
		MessageState state;
		state.message = &message;
		state.objects = NewCollection(database.Objects(), std::string(message.Name) + " Objects");
		state.ports = NewCollection(state.objects, "Ports");
		state.signals = NewCollection(state.objects, "Signals");
		// Every reference of the message is one of these followed by an object's (stored) ID.
		state.objectsPath = ObjectPath(doc.ObjectPathPrefix, {state.objects->ID()}) + "/";
		state.signalsPath = ObjectPath(doc.ObjectPathPrefix, {state.objects->ID(), state.signals->ID()}) + "/";

		for (auto name : message.Transmitters) {
			if (name.empty())
				continue;
			if (DBCImpl::Node* node = doc.FindNode(name); node && node->ECU)
				state.transmitters.push_back(node->ECU);
			else
				Core::Log("DBC").w() << "Unknown transmitter " << name << " in message " << message.Name << " ("
				                     << message.RawID << ")";
		}

		for (const auto& signal : message.Signals)
			ImportSignal(state, signal);

		if (state.selector) {
			ImportMultiplexedPDU(state);
			return;
		}
		auto pdu = MakeISignalIPDU(state, message.Name, state.statics);
		auto pduTriggering = MakePDUTriggering(state, pdu, state.statics);
		AddTriggeringPorts(state, state.receivers, pduTriggering);
		auto frame = MakeFrame(state, pdu);
		auto frameTriggering = MakeFrameTriggering(state, pdu, pduTriggering, frame);
		AddTriggeringPorts(state, state.receivers, frameTriggering);
	}

	// The path of the shared data type of a kind of signal, made on first use; empty for
	// characters outside the grammar.
	std::string GetDataType(char valueType, char byteOrder, uint64_t length) {
		auto key = std::make_tuple(valueType, byteOrder, length);
		if (auto it = doc.DataTypeNames.find(key); it != doc.DataTypeNames.end())
			return it->second;
		if ((valueType != '+' && valueType != '-') || (byteOrder != '0' && byteOrder != '1'))
			return {};
		rt::BaseType config;
		config.set_encoding(valueType == '+' ? rt::BaseType::UNSIGNED_INTEGER : rt::BaseType::SIGNED_2C_INTEGER);
		config.set_byteorder(byteOrder == '0' ? rt::MSB_FIRST : rt::MSB_LAST);
		config.set_bitlength(length);
		std::string id = std::string(valueType == '+' ? "Unsigned" : "2C") + (byteOrder == '0' ? " Big" : " Little") +
		                 " " + std::to_string(length);
		auto type = Runtime::BaseType::New(config);
		Init(type, id);
		database.Objects()->Add(type);
		std::string path = ObjectPath(doc.ObjectPathPrefix, {type->ID()});
		doc.DataTypeNames.emplace(key, path);
		return path;
	}

	void ImportSignal(MessageState& state, const DBCImpl::Signal& signal) {
		const DBCImpl::Message& message = *state.message;
		ECUList receivers;
		for (auto name : signal.Receivers) {
			DBCImpl::Node* node = doc.FindNode(name);
			if (!node || !node->ECU) {
				Core::Log("DBC").w() << "Unknown receiver " << name << " in signal " << signal.Name << " ("
				                     << message.Name << ", " << message.RawID << ")";
				continue;
			}
			receivers.push_back(node->ECU);
			if (std::find(state.receivers.begin(), state.receivers.end(), node->ECU) == state.receivers.end())
				state.receivers.push_back(node->ECU);
		}

		rt::CompuMethod compu;
		if (!signal.Unit.empty())
			compu.set_unit(DBCText::ToUTF8(signal.Unit));
		const DBCImpl::DescriptionList* descriptions = nullptr;
		if (auto it = doc.ValueDescriptions.find({message.RawID, signal.Name}); it != doc.ValueDescriptions.end())
			descriptions = &it->second;
		else if (auto table = doc.ValueTables.find(signal.Name); table != doc.ValueTables.end())
			descriptions = &table->second;
		if (descriptions)
			for (const auto& scale : *descriptions)
				*compu.add_internaltophysical() = scale;
		auto* rational = compu.add_internaltophysical()->mutable_rational();
		rational->add_numerator(signal.Offset);
		rational->add_numerator(signal.Factor);
		rational->set_denominator(1);
		auto compuMethod = Runtime::CompuMethod::New(compu);
		Init(compuMethod, std::string(signal.Name) + " CompuMethod");
		state.objects->Add(compuMethod);

		cfg::ISignal signalConfig;
		signalConfig.set_bitlength(signal.Length);
		std::string dataType = GetDataType(signal.ValueType, signal.ByteOrder, signal.Length);
		if (dataType.empty())
			throw std::runtime_error("Invalid data type");
		signalConfig.mutable_definition()->mutable_basetype()->set_ref(dataType);
		signalConfig.mutable_definition()->mutable_compumethod()->set_ref(state.objectsPath + compuMethod->ID());
		auto isignal = ISignal::New(signalConfig);
		Init(isignal, signal.Name);
		state.signals->Add(isignal);
		database.Topology()->Signals()->Add(isignal);

		cfg::ISignalTriggering triggeringConfig;
		triggeringConfig.mutable_isignal()->set_ref(state.signalsPath + isignal->ID());
		auto triggering = ISignalTriggering::New(triggeringConfig);
		Init(triggering, std::string(message.Name) + " " + isignal->ID() + " Triggering");
		state.objects->Add(triggering);
		AddTriggeringPorts(state, receivers, triggering);

		const bool littleEndian = signal.ByteOrder == '1';
		cfg::ISignalToIPDUMapping mappingConfig;
		mappingConfig.mutable_isignal()->set_ref(state.signalsPath + isignal->ID());
		mappingConfig.set_startposition(signal.StartBit);
		mappingConfig.set_byteorder(littleEndian ? rt::MSB_LAST : rt::MSB_FIRST);
		auto mapping = ISignalToIPDUMapping::New(mappingConfig);
		Init(mapping, isignal->ID() + " Mapping");
		state.objects->Add(mapping);

		Placement placement;
		placement.MappingPath = state.objectsPath + mapping->ID();
		placement.TriggeringPath = state.objectsPath + triggering->ID();
		placement.StartBit = signal.StartBit;
		placement.BitLength = signal.Length;
		placement.LittleEndian = littleEndian;
		placement.Bits = CoveredBits(signal.StartBit, signal.Length, littleEndian);

		std::string_view indicator = signal.Multiplexer;
		if (DBCText::Trim(indicator) == "M") {
			state.selector = std::move(placement);
		} else if (!indicator.empty()) {
			// "m" and the multiplexer value's digits; anything after them ("M" of a cascaded
			// multiplexer, the blank before the colon) is not part of the value.
			if (indicator.front() != 'm' || DBCText::Run(indicator.substr(1), DBCText::Digit) == 0)
				throw std::runtime_error("Invalid SG_ multiplexer");
			auto value = Core::Util::String::To<uint16_t>(indicator.substr(1));
			state.byValue[value].push_back(std::move(placement));
		} else {
			state.statics.push_back(std::move(placement));
		}
	}

	std::shared_ptr<ISignalIPDU> MakeISignalIPDU(MessageState& state, std::string_view id,
	                                             const std::vector<Placement>& placements) {
		const DBCImpl::Message& message = *state.message;
		cfg::ISignalIPDU config;
		config.mutable_ipdu()->mutable_pdu()->set_length(message.Size);
		for (const auto& placement : placements)
			config.add_mappings()->set_ref(placement.MappingPath);
		if (IsCyclic(GetAttribute("GenMsgSendType", message.Attributes))) {
			auto* mode = config.mutable_timing()->mutable_transmissionmode();
			mode->add_conditions()->mutable_datafilter()->set_type(rt::DataFilter::ALWAYS);
			auto cycle = Milliseconds(GetAttribute("GenMsgCycleTime", message.Attributes));
			if (cycle && *cycle > 0) {
				auto* timing = mode->mutable_truetiming()->mutable_cyclictiming();
				timing->mutable_period()->set_seconds(static_cast<double>(*cycle) / 1000.0);
				Core::Log("DBC").o() << "Set up " << message.Name << " at rate " << *cycle << "ms";
				auto delay = Milliseconds(GetAttribute("GenMsgDelayTime", message.Attributes));
				if (delay && *delay > 0)
					timing->mutable_offset()->set_seconds(static_cast<double>(*delay) / 1000.0);
			}
		}
		auto pdu = ISignalIPDU::New(config);
		state.objects->Add(pdu);
		Init(pdu, id);
		database.Topology()->PDUs()->Add(pdu);
		return pdu;
	}

	std::shared_ptr<PDUTriggering> MakePDUTriggering(MessageState& state, const std::shared_ptr<Core::ResolverObject>& pdu,
	                                                 const std::vector<Placement>& placements) {
		cfg::PDUTriggering config;
		config.mutable_pdu()->set_ref(state.objectsPath + pdu->ID());
		for (const auto& placement : placements)
			config.add_isignaltriggerings()->set_ref(placement.TriggeringPath);
		auto triggering = PDUTriggering::New(config);
		Init(triggering, pdu->ID() + " PDU Triggering");
		state.objects->Add(triggering);
		channel.mutable_channelbase()->add_pdutriggerings()->set_ref(state.objectsPath + triggering->ID());
		return triggering;
	}

	std::shared_ptr<CANFrame> MakeFrame(MessageState& state, const std::shared_ptr<Core::ResolverObject>& pdu) {
		cfg::CANFrame config;
		config.mutable_framebase()->set_length(state.message->Size);
		config.mutable_framebase()->set_uselength(true);
		auto* mapping = config.mutable_framebase()->add_pdus();
		mapping->mutable_pdu()->set_ref(state.objectsPath + pdu->ID());
		mapping->set_position(0);
		mapping->set_packingbyteorder(rt::MSB_LAST);
		auto frame = CANFrame::New(config);
		Init(frame, pdu->ID() + " Frame");
		state.objects->Add(frame);
		database.Topology()->Frames()->Add(frame);
		return frame;
	}

	std::shared_ptr<CANFrameTriggering> MakeFrameTriggering(MessageState& state,
	                                                        const std::shared_ptr<Core::ResolverObject>& pdu,
	                                                        const std::shared_ptr<PDUTriggering>& pduTriggering,
	                                                        const std::shared_ptr<CANFrame>& frame) {
		const DBCImpl::Message& message = *state.message;
		cfg::CANFrameTriggering config;
		config.mutable_frametriggeringbase()->mutable_frame()->set_ref(state.objectsPath + frame->ID());
		config.mutable_frametriggeringbase()->add_pdutriggerings()->set_ref(state.objectsPath + pduTriggering->ID());
		config.set_addressingmode(message.Extended ? cfg::CANFrameTriggering::Extended
		                                           : cfg::CANFrameTriggering::Standard);
		config.set_rxbehavior(cfg::CANFrameTriggering::RxAny);
		// A classic CAN frame carries at most 8 bytes: longer messages can only go out as CAN FD.
		config.set_txbehavior(message.Size > 8 ? cfg::CANFrameTriggering::TxCANFD : cfg::CANFrameTriggering::TxCAN20);
		config.set_identifier(message.ID);
		config.set_useidentifier(true);
		config.set_rxmask(0xFFFFFFFFu);
		auto triggering = CANFrameTriggering::New(config);
		Init(triggering, pdu->ID() + " Frame Triggering");
		state.objects->Add(triggering);
		channel.mutable_channelbase()->add_frametriggerings()->set_ref(state.objectsPath + triggering->ID());
		return triggering;
	}

	void ImportMultiplexedPDU(MessageState& state) {
		const DBCImpl::Message& message = *state.message;
		cfg::MultiplexedIPDU config;
		auto addPart = [&](std::string_view id, const std::vector<Placement>& placements) {
			auto pdu = MakeISignalIPDU(state, id, placements);
			auto triggering = MakePDUTriggering(state, pdu, placements);
			AddTriggeringPorts(state, state.receivers, triggering);
			return pdu;
		};
		if (!state.statics.empty()) {
			auto pdu = addPart(message.Name, state.statics);
			config.mutable_staticpart()->mutable_isignalipdu()->set_ref(state.objectsPath + pdu->ID());
			BuildSegments(state.statics, config.mutable_staticpart()->mutable_segments());
		}
		for (const auto& [value, placements] : state.byValue) {
			auto pdu = addPart(std::string(message.Name) + " m" + std::to_string(value), placements);
			auto* part = config.add_dynamicparts();
			part->mutable_isignalipdu()->set_ref(state.objectsPath + pdu->ID());
			part->set_selectorfieldcode(value);
			BuildSegments(placements, part->mutable_segments());
		}
		const Placement& selector = *state.selector;
		config.mutable_ipdu()->mutable_pdu()->set_length(message.Size);
		config.set_selectorfieldstartposition(selector.StartBit);
		config.set_selectorfieldbitlength(static_cast<uint32_t>(selector.BitLength));
		config.set_selectorfieldbyteorder(selector.LittleEndian ? rt::MSB_LAST : rt::MSB_FIRST);

		auto multiplexed = MultiplexedIPDU::New(config);
		Init(multiplexed, std::string(message.Name) + " Multiplexer");
		state.objects->Add(multiplexed);
		database.Topology()->PDUs()->Add(multiplexed);
		auto pduTriggering = MakePDUTriggering(state, multiplexed, {});
		AddTriggeringPorts(state, state.receivers, pduTriggering);
		auto frame = MakeFrame(state, multiplexed);
		auto frameTriggering = MakeFrameTriggering(state, multiplexed, pduTriggering, frame);
		AddTriggeringPorts(state, state.receivers, frameTriggering);
	}

	void ImportChannelAndCluster() {
		if (Core::ObjectIDValidation::Validate(databaseName) != Core::ObjectIDValidation::ValidatedOK) {
			Core::Log("DBC").w() << "No channel or cluster made: the database name '" << databaseName
			                     << "' is not a valid ID";
			return;
		}
		auto canChannel = CANChannel::New(channel);
		Init(canChannel, databaseName);
		database.Objects()->Add(canChannel);
		database.Topology()->Channels()->Add(canChannel);

		cfg::CANCluster config;
		config.mutable_clusterbase()->add_channels()->set_ref(channelPath);
		auto cluster = CANCluster::New(config);
		Init(cluster, std::string(databaseName) + " Cluster");
		database.Objects()->Add(cluster);
		database.Topology()->Clusters()->Add(cluster);
	}

	DBCImpl& database;
	Document& doc;
	std::string_view databaseName;
	// The path of the channel named after the database (made or not).
	std::string channelPath;
	cfg::CANChannel channel;
};

} // namespace

void DBCImpl::ImportDocument(std::string_view databaseName, bool createChannels) {
	Core::SuppressResolverServiceUpdates quiet(document->Application);
	Importer(*this, *document, databaseName).Run(createChannels);
}

} // namespace Communication
