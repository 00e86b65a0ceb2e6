// The import of QMDB messages and their signals into topology objects.

#include "Communication/CANChannel.h"
#include "Communication/CANCluster.h"
#include "Communication/CANFrame.h"
#include "Communication/CANFrameTriggering.h"
#include "Communication/ISignal.h"
#include "Communication/ISignalIPDU.h"
#include "Communication/ISignalToIPDUMapping.h"
#include "Communication/ISignalTriggering.h"
#include "Communication/ObjectPath.h"
#include "Communication/PDUTriggering.h"
#include "Communication/QMDBImpl.h"
#include "Communication/Topology.h"
#include "Core/ObjectIDValidation.h"
#include "Core/ResolverCollection.h"
#include "Core/Util/String.h"
#include "Core/Util/String/Conversion.h"
#include "Runtime/CompuMethod.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <string>

namespace Communication {

namespace {

namespace cfg = morvadelle::tarqo::rpc::Communication;
namespace rt = morvadelle::tarqo::rpc::Runtime;

constexpr std::string_view RawValue = "{Raw Value}";

std::string_view Trim(std::string_view text) {
	auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
	while (!text.empty() && blank(text.front()))
		text.remove_prefix(1);
	while (!text.empty() && blank(text.back()))
		text.remove_suffix(1);
	return text;
}

std::string Lower(std::string_view text) {
	std::string lower(text);
	for (auto& c : lower)
		c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
	return lower;
}

// How many times the name was counted before; counts it once more.
size_t CountBefore(QMDBImpl::NameCounts& counts, std::string_view name) {
	return counts[Lower(name)]++;
}

template <typename T>
void Init(const std::shared_ptr<T>& object, const QMDBImpl::LoadContext& ctx, std::string_view id) {
	object->Initialize(ctx.Application, id, std::nullopt, ctx.CreationParameters);
}

std::shared_ptr<Core::ResolverOwningCollection> NewCollection(const QMDBImpl::LoadContext& ctx, std::string_view id) {
	auto collection = std::make_shared<Core::ResolverOwningCollection>();
	Init(collection, ctx, id);
	return collection;
}

// A hexadecimal arbitration identifier: leading hex digits after an optional minus sign, within
// the 32-bit signed range.
uint32_t ParseIdentifier(std::string_view text) {
	const bool negative = !text.empty() && text.front() == '-';
	const uint64_t magnitude = Core::Util::String::To<uint64_t>(negative ? text.substr(1) : text, 16);
	if (magnitude > (negative ? 0x80000000ull : 0x7FFFFFFFull))
		throw std::out_of_range("Core::Util::String::To out_of_range " + std::string(text));
	return negative ? static_cast<uint32_t>(0u - static_cast<uint32_t>(magnitude)) : static_cast<uint32_t>(magnitude);
}

rt::CompuScale& AddLinearScale(rt::CompuMethod& compu, double offset, double factor) {
	auto& scale = *compu.add_internaltophysical();
	auto* rational = scale.mutable_rational();
	rational->add_numerator(offset);
	rational->add_numerator(factor);
	rational->set_denominator(1.0);
	return scale;
}

[[noreturn]] void Fail(std::string_view what, std::string_view equation) {
	throw std::runtime_error(std::string(what) + std::string(equation));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Byte patterns

std::optional<cfg::ByteFilter> QMDBImpl::ParseByteString(uint64_t position, std::string_view text) {
	if (text.empty())
		return std::nullopt;
	auto invalid = [&]() {
		return MsgSigProcessor::ImportFailureException("has an invalid bit mask in ByteString" +
		                                               std::to_string(position));
	};
	uint32_t value = 0;
	uint32_t mask = 0;
	if (text.starts_with("b#")) {
		std::string_view bits = text.substr(2);
		if (bits.size() > 32)
			throw invalid();
		for (size_t i = 0; i < bits.size(); ++i) {
			const char c = bits[bits.size() - 1 - i];
			const uint32_t bit = 1u << i;
			if (c == '1') {
				value |= bit;
				mask |= bit;
			} else if (c == '0') {
				mask |= bit;
			} else if (c != 'X' && c != 'x') {
				throw invalid();
			}
		}
	} else {
		if (text.size() > 8)
			throw invalid();
		for (size_t i = 0; i < text.size(); ++i) {
			const char c = text[text.size() - 1 - i];
			uint32_t nibble;
			if (c >= '0' && c <= '9')
				nibble = static_cast<uint32_t>(c - '0');
			else if (c >= 'A' && c <= 'F')
				nibble = static_cast<uint32_t>(c - 'A' + 10);
			else if (c >= 'a' && c <= 'f')
				nibble = static_cast<uint32_t>(c - 'a' + 10);
			else if (c == 'X' || c == 'x')
				continue;
			else
				throw invalid();
			value |= nibble << (4 * i);
			mask |= 0xFu << (4 * i);
		}
	}
	cfg::ByteFilter filter;
	filter.set_position(static_cast<uint32_t>(position));
	filter.set_value(value);
	filter.set_mask(mask);
	return filter;
}

// ---------------------------------------------------------------------------------------------
// Messages

void QMDBImpl::ImportMessage(const MsgSigProcessor& message, NameCounts& messageNames) {
	LoadContext& ctx = *context;
	auto warn = [&](std::string_view text) {
		Core::Log log("QMDB");
		WarnMsgSig(log, message) << text;
	};
	const std::string_view networkKey = Trim(message.NetworkKey);
	const std::string_view description = Trim(message.Description);
	std::string_view key = Trim(message.Key);
	if (networkKey.empty())
		return warn("has no network key and will not be imported");
	if (key.empty()) {
		if (description.empty())
			return warn("has no key or description and will not be imported");
		key = description;
	}
	// The device's own network: nothing of it belongs to a bus topology.
	if (networkKey == "net8" || networkKey == "net35" || networkKey == "net53")
		return;

	std::string name(description.empty() ? key : description);
	if (size_t count = CountBefore(messageNames, std::string(networkKey) + "__" + name); count > 0) {
		name += "__" + std::to_string(count + 1);
		warn(": Renaming duplicate message name to '" + name + "'");
	}

	auto collection = NewCollection(ctx, key);
	objects->Add(collection);
	const std::string prefix = ctx.ObjectPathPrefix;
	auto path = [&](std::string_view id) { return ObjectPath(prefix, {collection->ID(), id}); };

	struct Placed {
		std::string mapping;
		std::string triggering;
	};
	std::vector<Placed> placed;
	uint64_t extent = 0;
	NameCounts signalNames;
	for (const auto* element : message.Signals) {
		SignalProcessor reader(this, collection);
		element->Accept(&reader);
		SignalPlacement placement = ImportSignal(reader, signalNames);
		if (!placement.Signal)
			continue;
		cfg::ISignalTriggering triggeringConfig;
		triggeringConfig.mutable_isignal()->set_ref(placement.SignalRef);
		auto triggering = ISignalTriggering::New(triggeringConfig);
		Init(triggering, ctx, placement.Signal->ID() + " Triggering");
		collection->Add(triggering);

		cfg::ISignalToIPDUMapping mappingConfig;
		mappingConfig.mutable_isignal()->set_ref(placement.SignalRef);
		const bool little = placement.ByteOrder == LittleEndian;
		mappingConfig.set_byteorder(little ? rt::MSB_LAST : rt::MSB_FIRST);
		// Big-endian start bits count from the most significant bit of the first byte.
		mappingConfig.set_startposition(placement.ByteOrder == BigEndian
		                                    ? placement.StartBit + 7 - 2 * (placement.StartBit % 8)
		                                    : placement.StartBit);
		auto mapping = ISignalToIPDUMapping::New(mappingConfig);
		Init(mapping, ctx, placement.Signal->ID() + " Mapping");
		collection->Add(mapping);
		placed.push_back({path(mapping->ID()), path(triggering->ID())});
		extent = std::max(extent, placement.StartBit + placement.BitLength);
	}

	const uint64_t bytes = extent / 8 + (extent % 8 ? 1 : 0);
	uint64_t length = bytes;
	if (bytes == 0) {
		length = message.ExpectedLength.value_or(0);
	} else if (message.ExpectedLength) {
		if (*message.ExpectedLength > bytes)
			length = *message.ExpectedLength;
		else if (*message.ExpectedLength < bytes)
			warn("has signals outside the defined length of " + std::to_string(*message.ExpectedLength) +
			     " bytes, the length will be adjusted to " + std::to_string(bytes) + " bytes");
	}

	uint32_t protocol = ctx.DefaultProtocol;
	if (auto it = ctx.Networks.find(networkKey); it != ctx.Networks.end())
		protocol = it->second.second;
	if (protocol != ProtocolCAN && protocol != ProtocolCANFD) {
		auto [display, note] = DescribeProtocol(protocol);
		std::string text = "is defined for ";
		if (display.empty())
			text += "an unknown network type (" + std::to_string(protocol) + ")";
		else
			text += "the Tolvan Mark 3 " + std::string(display) + " network";
		text += " which is unsupported and cannot be imported at this time";
		if (!display.empty() && !note.empty())
			text += ". " + std::string(note);
		return warn(text);
	}

	auto arbitration = message.ByteStrings.find(0);
	if (arbitration == message.ByteStrings.end() || arbitration->second.empty())
		return warn("has no Arb ID and will not be imported");

	cfg::ISignalIPDU pduConfig;
	pduConfig.mutable_ipdu()->mutable_pdu()->set_length(length);
	for (const auto& p : placed)
		pduConfig.add_mappings()->set_ref(p.mapping);
	auto pdu = ISignalIPDU::New(pduConfig);
	Init(pdu, ctx, name);
	collection->Add(pdu);
	topology->PDUs()->Add(pdu);

	cfg::PDUTriggering pduTriggeringConfig;
	pduTriggeringConfig.mutable_pdu()->set_ref(path(pdu->ID()));
	for (const auto& p : placed)
		pduTriggeringConfig.add_isignaltriggerings()->set_ref(p.triggering);
	auto pduTriggering = PDUTriggering::New(pduTriggeringConfig);
	Init(pduTriggering, ctx, pdu->ID() + " PDU Triggering");
	collection->Add(pduTriggering);
	AddNetworkPDUTriggering(networkKey, path(pduTriggering->ID()));

	cfg::CANFrame frameConfig;
	if (length > 0) {
		frameConfig.mutable_framebase()->set_length(length);
		frameConfig.mutable_framebase()->set_uselength(true);
	}
	auto* pduMapping = frameConfig.mutable_framebase()->add_pdus();
	pduMapping->mutable_pdu()->set_ref(path(pdu->ID()));
	pduMapping->set_position(0);
	pduMapping->set_packingbyteorder(rt::MSB_LAST);
	auto frame = CANFrame::New(frameConfig);
	Init(frame, ctx, pdu->ID() + " Frame");
	collection->Add(frame);
	topology->Frames()->Add(frame);

	cfg::CANFrameTriggering triggeringConfig;
	auto* base = triggeringConfig.mutable_frametriggeringbase();
	base->mutable_frame()->set_ref(path(frame->ID()));
	base->add_pdutriggerings()->set_ref(path(pduTriggering->ID()));
	triggeringConfig.set_addressingmode(message.XtdDontCare || message.XtdFrame ? cfg::CANFrameTriggering::Extended
	                                                                            : cfg::CANFrameTriggering::Standard);
	// Receive what the network carries: classic frames on a CAN network, CAN FD frames on a
	// CAN FD one.
	triggeringConfig.set_rxbehavior(protocol == ProtocolCAN ? cfg::CANFrameTriggering::RxCAN20
	                                                        : cfg::CANFrameTriggering::RxCANFD);
	triggeringConfig.set_identifier(ParseIdentifier(arbitration->second));
	triggeringConfig.set_useidentifier(true);
	triggeringConfig.set_rxmask(0xFFFFFFFFu);
	try {
		auto add = [&](uint64_t position, std::string_view text) {
			if (auto filter = ParseByteString(position, text))
				*base->add_bytefilters() = *filter;
		};
		for (uint32_t index = 1; index <= 7; ++index)
			if (auto it = message.ByteStrings.find(index); it != message.ByteStrings.end())
				add(index - 1, it->second);
		if (auto it = message.ByteStrings.find(8); it != message.ByteStrings.end()) {
			if (!it->second.starts_with("L,")) {
				add(7, it->second);
			} else {
				uint64_t position = 7;
				for (auto piece : Core::Util::String::Split(it->second.substr(2), ','))
					add(position++, piece);
			}
		}
	} catch (const MsgSigProcessor::ImportFailureException& e) {
		return warn(std::string(e.what()) + " and will not be imported");
	}
	auto frameTriggering = CANFrameTriggering::New(triggeringConfig);
	Init(frameTriggering, ctx, pdu->ID() + " Frame Triggering");
	collection->Add(frameTriggering);
	AddNetworkFrameTriggering(networkKey, path(frameTriggering->ID()));
}

// ---------------------------------------------------------------------------------------------
// Networks

void QMDBImpl::ImportNetwork(const NetworkProcessor& network) {
	LoadContext& ctx = *context;
	const std::string_view key = Trim(network.Key);
	if (network.Protocol != ProtocolCAN && network.Protocol != ProtocolCANFD) {
		Core::Log("QMDB").w() << key << ": Unknown network type " << network.Protocol;
		return;
	}
	cfg::CANChannel channelConfig;
	auto* base = channelConfig.mutable_channelbase();
	for (const auto& path : GetNetworkFrameTriggerings(network.Key))
		base->add_frametriggerings()->set_ref(path);
	for (const auto& path : GetNetworkPDUTriggerings(network.Key))
		base->add_pdutriggerings()->set_ref(path);

	std::vector<std::string> names;
	if (network.NetworkName) {
		names.emplace_back(Trim(*network.NetworkName));
	} else if (key.starts_with("net")) {
		const auto index = static_cast<uint16_t>(Core::Util::String::To<uint64_t>(key.substr(3)));
		if (const auto* defaults = QMDB::GetTolvanmark3DefaultNetworkNames(index))
			for (const auto& name : *defaults)
				if (!name.empty())
					names.push_back(name);
	}
	for (const auto& name : names) {
		std::string mapping = name;
		for (size_t at; (at = mapping.find(" (zenqa 3G)")) != std::string::npos;)
			mapping.erase(at, 11);
		base->add_recommendedmappings(std::move(mapping));
	}

	// The description, else the first default name; a network with neither (or with a name
	// the resolver refuses) is named after its key.
	std::string id(network.Description ? Trim(*network.Description) : std::string_view());
	if (!network.Description && !names.empty())
		id = names.front();
	if (id.empty() || Core::ObjectIDValidation::Validate(id) != Core::ObjectIDValidation::ValidatedOK)
		id = Core::ObjectIDValidation::Sanitize(id.empty() ? key : std::string_view(id));

	cfg::CANCluster clusterConfig;
	if (!network.BaudRate.empty())
		clusterConfig.mutable_clusterbase()->set_baudrate(Core::Util::String::To<uint64_t>(Trim(network.BaudRate)));
	if (!network.BaudRateSecondary.empty())
		clusterConfig.set_fdbaudrate(
		    static_cast<uint32_t>(Core::Util::String::To<uint64_t>(Trim(network.BaudRateSecondary))));

	auto channel = CANChannel::New(channelConfig);
	Init(channel, ctx, id);
	objects->Add(channel);
	topology->Channels()->Add(channel);

	clusterConfig.mutable_clusterbase()->add_channels()->set_ref(ObjectPath(ctx.ObjectPathPrefix, {channel->ID()}));
	auto cluster = CANCluster::New(clusterConfig);
	Init(cluster, ctx, channel->ID() + " Cluster");
	objects->Add(cluster);
	topology->Clusters()->Add(cluster);
}

// ---------------------------------------------------------------------------------------------
// Signals

QMDBImpl::SignalPlacement QMDBImpl::ImportSignal(const SignalProcessor& signal, NameCounts& signalNames) {
	LoadContext& ctx = *context;
	const std::string_view description = Trim(signal.Description);
	const std::string_view key = Trim(signal.Key);
	SignalPlacement placement;
	try {
		std::string name(description.empty() ? key : description);
		if (size_t count = CountBefore(signalNames, name); count > 0) {
			std::string renamed = name + "__" + std::to_string(count + 1);
			Core::Log("QMDB").w() << "Duplicate signal name '" << name << "' - renaming to '" << renamed << "'";
			name = std::move(renamed);
		}
		auto collection = NewCollection(ctx, key.empty() ? std::string_view(name) : key);
		signal.Message->Add(collection);

		cfg::ISignal config;
		auto* definition = config.mutable_definition();
		if (!signal.Format.empty())
			definition->set_displayformat(std::string(signal.Format));
		uint32_t byteOrder = BigEndian;
		uint64_t startBit = 0;
		auto makeCompuMethod = [&](const rt::CompuMethod& compu) {
			auto method = Runtime::CompuMethod::New(compu);
			Init(method, ctx, name + " CompuMethod");
			collection->Add(method);
			definition->mutable_compumethod()->set_ref(method->URITo(true));
		};
		auto setBaseType = [&](uint32_t encoding, uint64_t bitLength) {
			const std::string& type = GetBaseTypePath(encoding, byteOrder, bitLength);
			if (type.empty())
				throw std::runtime_error("Invalid data type");
			definition->mutable_basetype()->set_ref(type);
		};
		const std::string_view equation = signal.Equation;
		auto toDouble = [](std::string_view text) { return Core::Util::String::To<double>(text); };
		try {
			switch (signal.ValueType) {
			case 1: {
				auto parsed = ParseEquation(signal, '|', byteOrder, startBit);
				config.set_bitlength(parsed.BitLength);
				rt::CompuMethod compu;
				if (!signal.Format.empty())
					compu.set_displayformat(std::string(signal.Format));
				if (!signal.UnitString.empty())
					compu.set_unit(std::string(signal.UnitString));
				std::string_view formula = parsed.Name;
				if (!formula.starts_with(RawValue))
					Fail("Invalid analog equation ", equation);
				std::string_view rest = formula.substr(RawValue.size());
				if (rest.empty() || rest == "+0") {
					AddLinearScale(compu, 0, 1);
					if (!signal.LowerRange.empty() || !signal.UpperRange.empty())
						makeCompuMethod(compu);
				} else {
					const char op = rest.front();
					if (op != '*' && op != '/' && op != '+' && op != '-')
						Fail("Invalid analog equation ", equation);
					std::string_view operand = rest.substr(1);
					std::string_view factorText;
					double offset = 0;
					bool any = false;
					auto plus = Core::Util::String::Split(operand, '+');
					if (plus.size() == 2) {
						factorText = plus[0];
						offset = toDouble(plus[1]);
						any = true;
					} else {
						auto minus = Core::Util::String::Split(operand, '-');
						if (minus.size() > 2)
							Fail("Invalid analog equation ", equation);
						if (minus.size() == 2)
							offset = -toDouble(minus[1]);
						if (!minus.empty()) {
							factorText = minus[0];
							any = true;
						}
					}
					double factor = 1;
					if (op == '*' || op == '/') {
						if (!any)
							Fail("Invalid analog equation ", equation);
						factor = toDouble(factorText);
						if (op == '/')
							factor = 1.0 / factor;
					}
					AddLinearScale(compu, offset, factor);
					makeCompuMethod(compu);
				}
				setBaseType(parsed.Encoding, parsed.BitLength);
				break;
			}
			case 2: {
				config.set_bitlength(1);
				definition->mutable_basetype()->set_ref(GetBooleanTypePath());
				if (!equation.starts_with("bit") || equation.size() < 5 || equation[4] != '(')
					Fail("Invalid digital equation ", equation);
				const uint64_t bit = Core::Util::String::To<uint64_t>(equation.substr(3, 1));
				std::string_view after = equation.substr(5);
				const size_t close = after.find('}');
				if (!after.starts_with("{B") || close == std::string_view::npos || after.substr(close) != "})")
					Fail("Invalid digital equation ", equation);
				const uint64_t byte = Core::Util::String::To<uint64_t>(after.substr(2, close - 2));
				if (byte == 0 || byte > UINT64_MAX / 8)
					Fail("Invalid digital equation ", equation);
				byteOrder = LittleEndian;
				startBit = 8 * (byte - 1) + bit;
				break;
			}
			case 3: {
				ParsedEquation parsed;
				try {
					parsed = ParseEquation(signal, '~', byteOrder, startBit);
				} catch (const std::exception&) {
					parsed = ParseEquation(signal, '|', byteOrder, startBit);
				}
				config.set_bitlength(parsed.BitLength);
				StateList states;
				if (signal.StateTable) {
					if (const char* tableName = signal.StateTable->GetText()) {
						if (auto found = FindStateTable(tableName))
							states = std::move(*found);
						else
							Core::Log("QMDB").w() << key << " referenced global state table " << tableName
							                      << " but it was not found";
					} else {
						SignalStateTableProcessor reader;
						signal.StateTable->Accept(&reader);
						states = ReadStateTable(reader).second;
					}
				}
				if (states.empty()) {
					for (auto piece : Core::Util::String::Split(parsed.Name, '|')) {
						auto parts = Core::Util::String::Split(piece, '@');
						if (parts.size() != 2)
							Fail("Invalid state encoded state ", piece);
						states.emplace_back(std::string(parts[0]), std::string(parts[1]));
					}
				}
				if (states.empty())
					Fail("Missing equation state definition ", equation);
				rt::CompuMethod compu;
				for (const auto& [text, raw] : states) {
					std::string_view value = raw;
					if (value.starts_with("{Raw Value}="))
						value.remove_prefix(12);
					auto& scale = *compu.add_internaltophysical();
					for (auto* bound : {scale.mutable_limits()->mutable_lowerlimit(),
					                    scale.mutable_limits()->mutable_upperlimit()}) {
						bound->set_type(rt::CompuScale::Bound::Closed);
						bound->set_value(std::string(value));
					}
					scale.mutable_constant()->set_text(text);
				}
				if (Lower(signal.StateEncodedPlusAnalogData) == "true")
					AddLinearScale(compu, toDouble(signal.NumOffset), toDouble(signal.NumScaling));
				makeCompuMethod(compu);
				setBaseType(parsed.Encoding, parsed.BitLength);
				break;
			}
			default: throw std::runtime_error("Unknown value type " + std::to_string(signal.ValueType));
			}
			auto isignal = ISignal::New(config);
			Init(isignal, ctx, name);
			collection->Add(isignal);
			topology->Signals()->Add(isignal);
			placement.BitLength = config.bitlength();
			placement.StartBit = startBit;
			placement.ByteOrder = byteOrder;
			placement.SignalRef = isignal->URITo(true);
			placement.Signal = isignal.get();
		} catch (...) {
			placement.ByteOrder = byteOrder;
			throw;
		}
	} catch (const std::exception& e) {
		Core::Log("QMDB").w() << (signal.Message ? signal.Message->ID() : std::string()) << "-" << key << ": "
		                      << e.what();
		return SignalPlacement{0, 0, placement.ByteOrder, {}, nullptr};
	}
	return placement;
}

} // namespace Communication
