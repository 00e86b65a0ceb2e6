#include "Communication/PDUTriggering.h"

#include "Communication/AUTOSARTriggeringBase.h"
#include "Communication/ContainerIPDU.h"
#include "Communication/ISignal.h"
#include "Communication/ISignalGroup.h"
#include "Communication/ISignalIPDU.h"
#include "Communication/ISignalToIPDUMapping.h"
#include "Communication/ISignalTriggering.h"
#include "Communication/PDU.h"
#include "Communication/PDUKinds.h"
#include "Communication/Processors/AUTOSARClassicProcessor.h"
#include "Core/Logger.h"
#include "Core/Resolver.h"
#include "Runtime/BaseType.h"
#include "Runtime/DataDefinition.h"
#include "Runtime/SystemSignal.h"
#include "morvadelle/tarqo/rpc/AUTOSAR/ECUConfiguration.pb.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

namespace Communication {

namespace {

namespace pb = morvadelle::tarqo::rpc::AUTOSAR;
namespace cm = morvadelle::tarqo::rpc::Communication;
namespace rt = morvadelle::tarqo::rpc::Runtime;

// The signal type a Com signal handle of a signal group is registered with.
constexpr auto GroupType = static_cast<pb::ComSignalTypeEnumType>(2147483647);

// The text of an init or invalid value; none when the value specification holds no value. Numbers
// are written in the shortest form that reads back to the same value.
std::optional<std::string> ValueText(const rt::ValueSpecification& value) {
	switch (value.Value_case()) {
	case rt::ValueSpecification::kUnsigned:
		return std::to_string(value.unsigned_());
	case rt::ValueSpecification::kSigned:
		return std::to_string(value.signed_());
	case rt::ValueSpecification::kFloating: {
		char buffer[64];
		auto result = std::to_chars(buffer, buffer + sizeof buffer, value.floating());
		return std::string(buffer, result.ptr);
	}
	case rt::ValueSpecification::kText:
		return value.text();
	default:
		return std::nullopt;
	}
}

pb::ComSignalTypeEnumType ComSignalTypeFor(uint64_t bits, rt::BaseType::Encodings encoding) {
	switch (encoding) {
	case rt::BaseType::UNSIGNED_INTEGER:
		if (bits < 9)
			return pb::ComSignalType_UINT8;
		if (bits <= 16)
			return pb::ComSignalType_UINT16;
		if (bits <= 32)
			return pb::ComSignalType_UINT32;
		if (bits <= 64)
			return pb::ComSignalType_UINT64;
		return pb::ComSignalType_UINT8_N;
	case rt::BaseType::SIGNED_2C_INTEGER:
		if (bits < 9)
			return pb::ComSignalType_SINT8;
		if (bits <= 16)
			return pb::ComSignalType_SINT16;
		if (bits <= 32)
			return pb::ComSignalType_SINT32;
		if (bits <= 64)
			return pb::ComSignalType_SINT64;
		throw std::runtime_error("Unsupported data type, 2's compliment > 64 bits");
	case rt::BaseType::FLOATING_POINT:
		if (bits == 32)
			return pb::ComSignalType_FLOAT32;
		if (bits == 64)
			return pb::ComSignalType_FLOAT64;
		throw std::runtime_error("Unsupported data type, floating point not 32 or 64 bits");
	case rt::BaseType::STRING_UTF8:
	case rt::BaseType::STRING_UCS2:
		return pb::ComSignalType_UINT8_N;
	case rt::BaseType::BOOLEAN:
		return pb::ComSignalType_BOOLEAN;
	default:
		throw std::runtime_error("Unknown data type");
	}
}

// What the Com entries of one signal are made of, read from the topology before the ECU
// configuration is locked.
struct SignalFacts {
	std::shared_ptr<ISignal> signal;
	std::string id;
	cm::ISignal config;
	std::optional<rt::ValueSpecification> invalidValue;
	std::optional<rt::BaseType> baseType;
	std::optional<bool> dynamicLength;

	static SignalFacts Of(const std::shared_ptr<ISignal>& signal) {
		SignalFacts f;
		f.signal = signal;
		f.id = signal->ID();
		f.config = signal->CopyConfiguration();
		if (f.config.datatypepolicy() == cm::ISignal::TRANSFORMING_ISIGNAL) {
			if (auto system = signal->SystemSignal())
				f.dynamicLength = system->CopyConfiguration().dynamiclength();
			return f;
		}
		if (auto definition = signal->Definition()) {
			auto config = definition->CopyConfiguration();
			if (config.has_invalidvalue())
				f.invalidValue = config.invalidvalue();
			if (auto base = definition->BaseType())
				f.baseType = base->CopyConfiguration();
		}
		return f;
	}

	pb::ComSignalTypeEnumType Type() const {
		switch (config.datatypepolicy()) {
		case cm::ISignal::TRANSFORMING_ISIGNAL:
			// Without a system signal the length is taken as fixed.
			return dynamicLength.value_or(false) ? pb::ComSignalType_UINT8_DYN : pb::ComSignalType_UINT8_N;
		case cm::ISignal::LEGACY:
		case cm::ISignal::NETWORK_REPRESENTATION:
		case cm::ISignal::OVERRIDE:
			if (!baseType) {
				Core::Log("PDUTriggering").w() << id << " has no BaseType, defaulting to UINT64";
				return pb::ComSignalType_UINT64;
			}
			return ComSignalTypeFor(baseType->bitlength(), baseType->encoding());
		default:
			throw std::runtime_error("Unknown data type policy");
		}
	}
};

// One mapping of the I-PDU as read before locking; error holds what its lookups threw.
struct MappingFacts {
	std::shared_ptr<ISignalToIPDUMapping> mapping;
	std::string id;
	cm::ISignalToIPDUMapping config;
	std::shared_ptr<ISignalGroup> group;
	std::vector<std::shared_ptr<ISignal>> groupSignals;
	std::optional<SignalFacts> signal;
	std::optional<std::string> notFound;
	std::optional<std::string> error;
};

MappingFacts ReadMapping(const std::shared_ptr<ISignalToIPDUMapping>& mapping) {
	MappingFacts m;
	m.mapping = mapping;
	m.id = mapping->ID();
	m.config = mapping->CopyConfiguration();
	try {
		auto item = mapping->Signal();
		if (auto* group = std::get_if<std::shared_ptr<ISignalGroup>>(&item)) {
			m.group = *group;
			m.groupSignals = m.group->ISignals();
		} else {
			m.signal = SignalFacts::Of(std::get<std::shared_ptr<ISignal>>(item));
		}
	} catch (const Core::Resolver::ObjectNotFoundException& e) {
		m.notFound = e.what();
	} catch (const std::exception& e) {
		m.error = e.what();
	}
	return m;
}

// Fills the fields a Com signal and a Com group signal share, in the order they are written.
template <typename Entry>
pb::ComSignalTypeEnumType FillSignal(Entry& e, const SignalFacts& s, const cm::ISignalToIPDUMapping& mapping) {
	e.set_combitposition(mapping.startposition());
	e.set_combitsize(s.config.bitlength());
	if constexpr (std::is_same_v<Entry, pb::ComSignalType>)
		e.set_cominitialvalueonly(true);
	if (s.invalidValue)
		if (auto text = ValueText(*s.invalidValue))
			e.set_comsignaldatainvalidvalue(*text);
	if (mapping.byteorder() <= rt::BYTE_ORDER_NONE)
		e.set_comsignalendianness(static_cast<pb::ComSignalEndiannessEnumType>(mapping.byteorder()));
	if (s.config.has_initvalue())
		if (auto text = ValueText(s.config.initvalue()))
			e.set_comsignalinitvalue(*text);
	// Whole bytes that hold every bit.
	e.set_comsignallength((s.config.bitlength() + 7) / 8);
	const auto type = s.Type();
	e.set_comsignaltype(type);
	return type;
}

pb::ComTransferPropertyEnumType TransferOf(const cm::ISignalToIPDUMapping& mapping, bool transmit) {
	return transmit ? static_cast<pb::ComTransferPropertyEnumType>(mapping.transferproperty())
	                : pb::ComTransferProperty_PENDING;
}

void FillComTxMode(pb::ComTxModeType& mode, const cm::TransmissionMode::Timing& timing) {
	const bool cyclic = timing.has_cyclictiming();
	const bool event = timing.has_eventcontrolledtiming();
	mode.set_comtxmodemode(cyclic && event ? pb::ComTxModeType::ComTxModeMode_MIXED
	                       : cyclic        ? pb::ComTxModeType::ComTxModeMode_PERIODIC
	                       : event         ? pb::ComTxModeType::ComTxModeMode_DIRECT
	                                       : pb::ComTxModeType::ComTxModeMode_NONE);
	if (event) {
		const auto& e = timing.eventcontrolledtiming();
		mode.set_comtxmodenumberofrepetitions(e.numberofrepetitions());
		if (e.has_repetitionperiod())
			mode.set_comtxmoderepetitionperiod(e.repetitionperiod().seconds());
	}
	if (cyclic) {
		const auto& c = timing.cyclictiming();
		if (c.has_offset())
			mode.set_comtxmodetimeoffset(c.offset().seconds());
		if (c.has_period())
			mode.set_comtxmodetimeperiod(c.period().seconds());
	}
}

// What the container branch reads of one contained I-PDU.
struct ContainedFacts {
	std::shared_ptr<PDU> pdu;
	uint64_t length = 0;
	cm::ContainerInfo info;
};

// What the multiplexed branch reads of a static or dynamic part's I-PDU.
struct PartFacts {
	std::shared_ptr<ISignalIPDU> pdu;
	uint64_t length = 0;
};

// Places one PDU on a channel. The PDU and the signal triggerings are looked up anew on each
// call. When an ECU takes the triggering into its stack it writes what the ECU's AUTOSAR Classic
// Com (or, for container and multiplexed I-PDUs, IpduM) module needs for the PDU into the ECU's
// configuration; everything it reads of the topology is collected before the ECU's mutex and the
// configuration are locked, and the configuration announces the change once, when released.
class PDUTriggeringImpl final : public AUTOSARTriggeringBase<PDUTriggering> {
public:
	explicit PDUTriggeringImpl(const Configuration& config) : AUTOSARTriggeringBase(config) {}

	std::shared_ptr<ConnectorPort> MakePort(int32_t direction) override {
		IPDUPort::Configuration config;
		config.mutable_connectorportbase()->set_direction(
		    static_cast<morvadelle::tarqo::rpc::Communication::Directions>(direction));
		config.set_ipdusignalprocessing(IPDUPort::Configuration::IMMEDIATE);
		return IPDUPort::New(config);
	}

	void AddPort(const std::shared_ptr<ConnectorPort>& port, bool permanent) override {
		AddPortWith(port, permanent, [](Configuration& c) { return c.add_pduports(); });
	}

	std::vector<std::shared_ptr<ConnectorPort>> Ports() override {
		return PortsWith([](const Configuration& c) { return c.pduports(); });
	}

	std::shared_ptr<Communication::PDU> PDU() override {
		auto ref = ReadConfiguration([](const Configuration& c) -> std::optional<std::string> {
			if (!c.has_pdu())
				return std::nullopt;
			return c.pdu().ref();
		});
		if (!ref)
			return nullptr;
		return Runtime::FindLenient<Communication::PDU>(*RequireResolver(), *ref);
	}

	std::vector<std::shared_ptr<ISignalTriggering>> ISignalTriggerings() override {
		auto refs = ReadConfiguration([](const Configuration& c) { return c.isignaltriggerings(); });
		return Core::ResolveReferences<ISignalTriggering>(*RequireResolver(), refs, false, false);
	}

	void ConfigureStack(const std::shared_ptr<Stack>& stack, const std::shared_ptr<ConnectorPort>& port,
	                    const std::weak_ptr<Connector>& connector) override {
		auto context = AcquireClassicProcessor(stack, port, connector);
		auto pdu = PDU();
		if (!pdu)
			throw std::runtime_error("No PDU attached to PDUTriggering " + ID());
		auto ipduPort = std::dynamic_pointer_cast<IPDUPort>(port);
		if (!ipduPort)
			throw std::runtime_error((port ? port->ID() : std::string()) + " is not an IPDUPort");

		if (auto ipdu = std::dynamic_pointer_cast<ISignalIPDU>(pdu))
			return ConfigureCom(context, ipdu, *ipduPort);
		if (auto container = std::dynamic_pointer_cast<ContainerIPDU>(pdu))
			return ConfigureContainer(context, container);
		if (auto multiplexed = std::dynamic_pointer_cast<MultiplexedIPDU>(pdu))
			return ConfigureMultiplexed(context, multiplexed);
		if (std::dynamic_pointer_cast<NetworkManagementPDU>(pdu))
			return Skip("Skipping setup for NM PDU " + pdu->URITo(false));
		if (std::dynamic_pointer_cast<GeneralPurposeIPDU>(pdu))
			return Skip("Skipping setup for General Purpose IPDU " + pdu->URITo(false));
		if (std::dynamic_pointer_cast<GeneralPurposePDU>(pdu))
			return Skip("Skipping setup for General Purpose PDU " + pdu->URITo(false));
		if (auto user = std::dynamic_pointer_cast<UserDefinedPDU>(pdu))
			return Skip("Skipping setup for User Defined PDU " + pdu->URITo(false) + " with CDD " +
			            user->ReadConfiguration([](const auto& c) { return c.cddtype(); }));
		throw std::runtime_error("Unknown PDU " + pdu->ID() + " attached to PDUTriggering " + ID());
	}

	// Gives back the association's use of the processor, after announcing the configuration
	// once more to a running ECU.
	void UnconfigureStack(const std::shared_ptr<Stack>& stack, const std::shared_ptr<ConnectorPort>& port,
	                      const std::weak_ptr<Connector>& connector) override {
		auto context = GetClassicProcessor(stack, false);
		if (context.processor && context.configuration)
			ClassicConfigurationWrite announce(context);
		AUTOSARTriggeringBase::UnconfigureStack(stack, port, connector);
	}

private:
	static void Skip(const std::string& line) { Core::Log("PDUTriggering").o() << line; }

	void ConfigureCom(const ClassicProcessorContext& context, const std::shared_ptr<ISignalIPDU>& ipdu,
	                  IPDUPort& port) {
		auto& processor = *context.processor;
		if (processor.GetIDForComIPDU(ipdu))
			return;
		const bool transmit = port.Direction() == cm::DIRECTION_OUT;
		const auto portConfig = port.CopyConfiguration();
		const auto pduConfig = ipdu->CopyConfiguration();
		std::vector<MappingFacts> mappings;
		for (const auto& mapping : ipdu->Mappings())
			mappings.push_back(ReadMapping(mapping));

		ClassicConfigurationWrite write(context);
		const auto globalRef = processor.MakeGlobalPDURefForPDU(ipdu);
		auto& com = *write.Message().mutable_com()->mutable_comconfig();
		auto comIPdu = MakeComIPdu(processor, ipdu, pduConfig, portConfig, transmit);
		comIPdu.set_compduidref(globalRef);

		std::unordered_set<const ISignal*> grouped;
		auto guarded = [&](const MappingFacts& m, auto&& body) {
			try {
				if (m.notFound)
					throw Core::Resolver::ObjectNotFoundException(*m.notFound);
				if (m.error)
					throw std::runtime_error(*m.error);
				body();
			} catch (const Core::Resolver::ObjectNotFoundException& e) {
				Core::Log("PDUTriggering").w() << e.what();
			} catch (const std::exception& e) {
				Core::Log("PDUTriggering").w() << "ISignal to IPDU mapping " << m.id << " could not be created: " << e.what();
			}
		};
		for (const auto& m : mappings) {
			// Mappings whose lookups failed are reported here, once.
			if (!m.group && m.signal)
				continue;
			guarded(m, [&] {
				const auto handle = processor.RegisterComISignalMapping(m.mapping, GroupType);
				auto& group = *com.add_comsignalgroup();
				group.set_comhandleid(handle & 0xFFFF);
				group.set_comtransferproperty(TransferOf(m.config, transmit));
				if (m.config.useupdateindicationbitposition()) {
					group.set_comupdatebitpositionvalid(true);
					group.set_comupdatebitposition(m.config.updateindicationbitposition());
				}
				comIPdu.add_comipdusignalgroupref("#/Com/ComConfig/ComSignalGroup/" + std::to_string(com.comsignalgroup_size() - 1));
				for (const auto& signal : m.groupSignals) {
					grouped.insert(signal.get());
					auto member = std::find_if(mappings.begin(), mappings.end(), [&](const MappingFacts& other) {
						return other.signal && other.signal->signal == signal;
					});
					if (member == mappings.end()) {
						Core::Log("PDUTriggering").w() << "Skipping signal " << signal->ID() << " from group " << m.group->ID()
						       << " as the signal mapping was not found.";
						continue;
					}
					pb::ComGroupSignalType entry;
					const auto type = FillSignal(entry, *member->signal, member->config);
					entry.set_comhandleid(processor.RegisterComISignalMapping(member->mapping, type) & 0xFFFF);
					*group.add_comgroupsignal() = std::move(entry);
				}
			});
		}
		for (const auto& m : mappings) {
			if (!m.signal || grouped.count(m.signal->signal.get()))
				continue;
			guarded(m, [&] {
				pb::ComSignalType entry;
				const auto type = FillSignal(entry, *m.signal, m.config);
				if (m.config.useupdateindicationbitposition()) {
					entry.set_comupdatebitpositionvalid(true);
					entry.set_comupdatebitposition(m.config.updateindicationbitposition());
				}
				entry.set_comhandleid(processor.RegisterComISignalMapping(m.mapping, type) & 0xFFFF);
				entry.set_comtransferproperty(TransferOf(m.config, transmit));
				comIPdu.add_comipdusignalref("#/Com/ComConfig/ComSignal/" + std::to_string(com.comsignal_size()));
				*com.add_comsignal() = std::move(entry);
			});
		}
		*com.add_comipdu() = std::move(comIPdu);
	}

	static pb::ComIPduType MakeComIPdu(Processors::AUTOSARClassicProcessor& processor,
	                                   const std::shared_ptr<ISignalIPDU>& ipdu, const cm::ISignalIPDU& config,
	                                   const IPDUPort::Configuration& port, bool transmit) {
		pb::ComIPduType e;
		if (config.has_counter()) {
			const auto& c = config.counter();
			if (c.usesize() || c.usestartposition() || c.usethreshold()) {
				auto& counter = *e.mutable_comipducounter();
				if (c.usesize())
					counter.set_comipducountersize(c.size());
				if (c.usestartposition())
					counter.set_comipducounterstartposition(c.startposition());
				if (c.usethreshold())
					counter.set_comipducounterthreshold(c.threshold());
			}
		}
		e.set_comipdudirection(transmit ? pb::ComIPduType::ComIPduDirection_SEND : pb::ComIPduType::ComIPduDirection_RECEIVE);
		e.set_comipduhandleid(processor.RegisterComIPDU(ipdu) & 0xFFFF);
		if (config.has_replication())
			e.mutable_comipdureplication()->set_comipdureplicationquorum(config.replication().voting());
		if (port.ipdusignalprocessing() <= IPDUPort::Configuration::IMMEDIATE)
			e.set_comipdusignalprocessing(
			    static_cast<pb::ComIPduType::ComIPduSignalProcessingEnumType>(port.ipdusignalprocessing()));
		e.set_comipdutype(pb::ComIPduType::ComIPduType_NORMAL);
		if (!transmit)
			return e;
		auto& tx = *e.mutable_comtxipdu();
		auto& trueMode = *tx.mutable_comtxmodetrue()->mutable_comtxmode();
		trueMode.set_comtxmodemode(pb::ComTxModeType::ComTxModeMode_DIRECT);
		trueMode.set_comtxmodenumberofrepetitions(0);
		if (config.has_timing() && config.timing().useminimumdelaysecs())
			tx.set_comminimumdelaytime(config.timing().minimumdelaysecs());
		if (config.useunusedbitpattern())
			tx.set_comtxipduunusedareasdefault(config.unusedbitpattern());
		if (config.has_timing() && config.timing().has_transmissionmode()) {
			const auto& mode = config.timing().transmissionmode();
			if (mode.has_falsetiming())
				FillComTxMode(*tx.mutable_comtxmodefalse()->mutable_comtxmode(), mode.falsetiming());
			if (mode.has_truetiming())
				FillComTxMode(trueMode, mode.truetiming());
		}
		return e;
	}

	static void EnsureIpduM(pb::ECUConfiguration& m) {
		if (!m.has_ipdum())
			m.mutable_ipdum()->mutable_ipdumgeneral()->set_ipdumstaticpartexists(true);
	}

	void ConfigureContainer(const ClassicProcessorContext& context, const std::shared_ptr<ContainerIPDU>& container) {
		auto& processor = *context.processor;
		const auto config = container->CopyConfiguration();
		const uint64_t length = container->Length();
		std::vector<ContainedFacts> contained;
		auto triggerings = Core::ResolveReferences<PDUTriggering>(*RequireResolver(), config.containedpdutriggering(),
		                                                          false, false);
		for (const auto& triggering : triggerings) {
			auto pdu = triggering->PDU();
			auto ipdu = std::dynamic_pointer_cast<IPDU>(pdu);
			if (!ipdu)
				continue;
			ContainedFacts facts;
			facts.pdu = pdu;
			auto lock = ipdu->LockConfigurationRead();
			facts.length = ipdu->GetBasePDU(lock).length();
			facts.info = ipdu->GetBaseIPDU(lock).containerinfo();
			contained.push_back(std::move(facts));
		}

		ClassicConfigurationWrite write(context);
		const auto containerRef = processor.MakeGlobalPDURefForPDU(container);
		std::vector<std::string> comRefs;
		for (const auto& c : contained)
			comRefs.push_back(processor.MakeGlobalPDURefForPDU(c.pdu));
		auto& m = write.Message();
		EnsureIpduM(m);
		const uint16_t n = processor.RegisterIpduMPDU(container);
		const std::string path = "#/IpduM/IpduMConfig/IpduMContainerRxPdu/" + std::to_string(n);
		auto& ipduM = *m.mutable_ipdum()->mutable_ipdumconfig();
		while (ipduM.ipdumcontainerrxpdu_size() <= n)
			ipduM.add_ipdumcontainerrxpdu();
		auto& e = *ipduM.mutable_ipdumcontainerrxpdu(n);
		e.set_ipdumcontainerrxpduref(containerRef);
		e.set_ipdumcontainerrxhandleid(n);
		e.set_ipdumcontainerqueuesize(config.thresholdsize());
		if (config.lengthencoding() == cm::ContainerIPDULengthCANFD)
			e.set_ipdumcontainerlengthencoding(pb::IPDUM_CONTAINER_LENGTH_CANFD);
		if (length != 0) {
			e.set_hasmaxlength(true);
			e.set_maxlength(length);
		}
		const auto accept = config.rxacceptcontainedipdu();
		for (std::size_t i = 0; i < contained.size(); ++i) {
			const auto& comRef = comRefs[i];
			auto& list = *ipduM.mutable_ipdumcontainedrxpdu();
			const bool exists = std::any_of(list.begin(), list.end(), [&](const pb::IpduMContainedRxPduType& c) {
				if (c.compduref() != comRef)
					return false;
				if (accept == cm::AcceptAll)
					return c.ipdumcontainedrxincontainerpduref().empty();
				if (accept == cm::AcceptConfigured)
					return c.ipdumcontainedrxincontainerpduref() == path;
				return false;
			});
			if (exists)
				continue;
			pb::IpduMContainedRxPduType entry;
			entry.set_compduref(comRef);
			entry.set_ipdumcontainedrxpduref(processor.MakeGlobalPDURef(contained[i].length));
			processor.RegisterRoutingPath(m, comRef, entry.ipdumcontainedrxpduref());
			processor.RegisterRoutingPath(m, entry.ipdumcontainedrxpduref(), comRef);
			if (accept == cm::AcceptConfigured)
				entry.set_ipdumcontainedrxincontainerpduref(path);
			const auto& info = contained[i].info;
			if (info.uselongheaderid()) {
				entry.set_hasipdumcontainedrxpdulongheaderid(true);
				entry.set_ipdumcontainedrxpdulongheaderid(info.longheaderid());
			}
			if (info.useshortheaderid()) {
				entry.set_hasipdumcontainedrxpdushortheaderid(true);
				entry.set_ipdumcontainedrxpdushortheaderid(info.shortheaderid());
			}
			*ipduM.mutable_ipdumcontainedrxpdu()->Add() = std::move(entry);
		}
		auto& filled = *ipduM.mutable_ipdumcontainerrxpdu(n);
		switch (config.headertype()) {
		case cm::LongHeader:
			filled.set_ipdumcontainerheadersize(pb::IPDUM_HEADERTYPE_LONG);
			break;
		case cm::ShortHeader:
			filled.set_ipdumcontainerheadersize(pb::IPDUM_HEADERTYPE_SHORT);
			Core::Log("PDUTriggering").o() << "Configuring " << n << " as short";
			break;
		case cm::NoHeader:
			filled.set_ipdumcontainerheadersize(pb::IPDUM_HEADERTYPE_NONE);
			break;
		default:
			Core::Log("PDUTriggering").w() << "ContainerPDU has unknown header type " << static_cast<int>(config.headertype());
		}
		switch (config.containertrigger()) {
		case cm::DefaultTrigger:
			filled.set_ipdumcontainerpduprocessing(pb::IPDUM_PROCESSING_DEFERRED);
			break;
		case cm::FirstContainedTrigger:
			filled.set_ipdumcontainerpduprocessing(pb::IPDUM_PROCESSING_IMMEDIATE);
			break;
		default:
			Core::Log("PDUTriggering").w() << "ContainerPDU has unknown trigger type " << static_cast<int>(config.containertrigger());
		}
		switch (accept) {
		case cm::AcceptAll:
			filled.set_ipdumcontainerrxacceptcontainedpdu(pb::IPDUM_ACCEPT_ALL);
			break;
		case cm::AcceptConfigured:
			filled.set_ipdumcontainerrxacceptcontainedpdu(pb::IPDUM_ACCEPT_CONFIGURED);
			break;
		default:
			Core::Log("PDUTriggering").w() << "ContainerPDU has unknown acceptance type " << static_cast<int>(accept);
		}
	}

	void ConfigureMultiplexed(const ClassicProcessorContext& context, const std::shared_ptr<MultiplexedIPDU>& multiplexed) {
		auto& processor = *context.processor;
		const auto config = multiplexed->CopyConfiguration();
		std::optional<PartFacts> staticPart;
		if (config.has_staticpart())
			if (auto s = multiplexed->StaticPDU())
				staticPart = PartFacts{s, s->Length()};
		std::vector<PartFacts> dynamicParts;
		// Parts whose I-PDU does not resolve are logged and counted out.
		auto resolver = RequireResolver();
		for (const auto& part : config.dynamicparts()) {
			try {
				auto d = Core::ResolveReference<ISignalIPDU>(*resolver, part.isignalipdu());
				dynamicParts.push_back({d, d->Length()});
			} catch (const Core::Resolver::Exception& e) {
				Core::Log("Resolver").w() << e.what();
			}
		}
		if (dynamicParts.size() != static_cast<std::size_t>(config.dynamicparts_size()))
			throw std::runtime_error("Number of resolved dynamic PDUs did not match number of dynamic parts");

		ClassicConfigurationWrite write(context);
		auto& m = write.Message();
		EnsureIpduM(m);
		// Registered first: a multiplexed I-PDU known already leaves no second pathway behind.
		const uint16_t handle = processor.RegisterIpduMPDU(multiplexed);
		const auto indicationRef = processor.MakeGlobalPDURefForPDU(multiplexed);
		// The parts' Com-side references are made here whatever the order in which the ECU takes
		// the I-PDUs in, so the parts always reach Com.
		const auto staticRef = staticPart ? processor.MakeGlobalPDURefForPDU(staticPart->pdu) : std::string();
		std::vector<std::string> dynamicRefs;
		for (const auto& d : dynamicParts)
			dynamicRefs.push_back(processor.MakeGlobalPDURefForPDU(d.pdu));
		pb::IpduMRxPathwayType pathway;
		auto& indication = *pathway.mutable_ipdumrxindication();
		indication.set_ipdumrxindicationpduref(indicationRef);
		indication.set_ipdumbyteorder(config.selectorfieldbyteorder() == rt::MSB_LAST
		                                  ? pb::IpduMRxIndicationType::IpduMByteOrder_LITTLE_ENDIAN
		                                  : pb::IpduMRxIndicationType::IpduMByteOrder_BIG_ENDIAN);
		auto& selector = *indication.mutable_ipdumselectorfield();
		selector.set_ipdumselectorfieldlength(config.selectorfieldbitlength());
		selector.set_ipdumselectorfieldposition(config.selectorfieldstartposition());
		auto route = [&](const PartFacts& part, const std::string& comRef) {
			auto ref = processor.MakeGlobalPDURef(part.length);
			processor.RegisterRoutingPath(m, ref, comRef);
			processor.RegisterRoutingPath(m, comRef, ref);
			return ref;
		};
		auto segment = [](auto& e, const cm::MultiplexedIPDU::SegmentType& s) {
			e.set_ipdumsegmentposition(s.startposition());
			e.set_ipdumsegmentlength(s.bitlength());
		};
		if (config.has_staticpart()) {
			auto& part = *indication.mutable_ipdumrxstaticpart();
			if (staticPart)
				part.set_ipdumoutgoingstaticpduref(route(*staticPart, staticRef));
			for (const auto& s : config.staticpart().segments())
				segment(*indication.add_ipdumrxstaticsegment(), s);
		}
		for (int i = 0; i < config.dynamicparts_size(); ++i) {
			const auto& source = config.dynamicparts(i);
			auto& part = *indication.add_ipdumrxdynamicpart();
			part.set_ipdumoutgoingdynamicpduref(route(dynamicParts[i], dynamicRefs[i]));
			part.set_ipdumrxselectorvalue(source.selectorfieldcode());
			for (const auto& s : source.segments())
				segment(*indication.add_ipdumrxdynamicsegment(), s);
		}
		indication.set_ipdumrxhandleid(handle);
		*m.mutable_ipdum()->mutable_ipdumconfig()->add_ipdumrxpathway() = std::move(pathway);
	}
};

} // namespace

std::shared_ptr<PDUTriggering> PDUTriggering::New(const Configuration& config) {
	return std::make_shared<PDUTriggeringImpl>(config);
}

} // namespace Communication
