#include "Communication/CANFrameTriggering.h"

#include "Communication/CANController.h"
#include "Communication/Connector.h"
#include "Communication/FrameTriggeringBase.h"
#include "Communication/PDU.h"
#include "Communication/Processors/AUTOSARClassicProcessor.h"
#include "Core/Logger.h"
#include "Core/Resolver.h"
#include "morvadelle/tarqo/rpc/AUTOSAR/ECUConfiguration.pb.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Communication {

namespace {

namespace pb = morvadelle::tarqo::rpc::AUTOSAR;
using Config = morvadelle::tarqo::rpc::Communication::CANFrameTriggering;
using RxPdu = pb::CanIfRxPduCfgType;
using TxPdu = pb::CanIfTxPduCfgType;

constexpr uint32_t FullMask = 0xFFFFFFFF;
constexpr int NoUpperLayer = 2147483647;

std::string Number(uint64_t n) {
	return std::to_string(n);
}

// The index of the first entry of the list that the predicate accepts, or of a new entry that
// make fills in, appended to the list.
template <typename List, typename Accept, typename Make>
int FindOrAppend(List& list, Accept&& accept, Make&& make) {
	for (int i = 0; i < list.size(); ++i)
		if (accept(list.Get(i)))
			return i;
	make(*list.Add());
	return list.size() - 1;
}

// The entries one CAN controller needs in the ECU configuration, located by what they hold
// (never by the controller number used as an index), and added where missing. The paths name the
// entries really found or appended.
struct ControllerEntries {
	int hoh = 0;
	std::string bufferPath;

	ControllerEntries(pb::ECUConfiguration& m, uint64_t n) {
		const int trcv = FindOrAppend(
		    *m.mutable_cantrcv(),
		    [n](const pb::CanTrcvType& e) { return e.cantrcvgeneral().cantrcvindex() == n; },
		    [n](pb::CanTrcvType& e) {
			    auto& general = *e.mutable_cantrcvgeneral();
			    general.set_cantrcvindex(n);
			    general.set_cantrcvdeverrordetect(true);
			    general.set_cantrcvversioninfoapi(true);
			    auto& channel = *e.mutable_cantrcvconfigset()->add_cantrcvchannel();
			    channel.set_cantrcvchannelid(0);
			    channel.set_cantrcvchannelused(true);
		    });
		const int can = FindOrAppend(
		    *m.mutable_can(), [n](const pb::CanType& e) { return e.cangeneral().canindex() == n; },
		    [&m, n](pb::CanType& e) { MakeDriver(e, n, m.can_size() - 1); });
		// The driver's own paths name the entry as it stands in the list.
		const std::string canPath = "#/Can/" + Number(can);
		auto& canIf = *m.mutable_canif();

		FindOrAppend(
		    *canIf.mutable_caniftrcvdrvcfg(),
		    [n](const pb::CanIfTrcvDrvCfgType& e) {
			    for (const auto& t : e.caniftrcvcfg())
				    if (t.caniftrcvid() == n)
					    return true;
			    return false;
		    },
		    [n, trcv](pb::CanIfTrcvDrvCfgType& e) {
			    auto& t = *e.add_caniftrcvcfg();
			    t.set_caniftrcvid(n);
			    t.set_caniftrcvcantrcvref("#/CanTrcv/" + Number(trcv) + "/CanTrcvConfigSet/CanTrcvChannel/0");
		    });

		int ctrlEntry = -1;
		int ctrlIndex = 0;
		auto& drivers = *canIf.mutable_canifctrldrvcfg();
		for (int i = 0; i < drivers.size() && ctrlEntry < 0; ++i)
			for (int k = 0; k < drivers.Get(i).canifctrlcfg_size(); ++k)
				if (drivers.Get(i).canifctrlcfg(k).canifctrlid() == n) {
					ctrlEntry = i;
					ctrlIndex = k;
					break;
				}
		pb::CanIfCtrlDrvCfgType* newDriver = nullptr;
		if (ctrlEntry < 0) {
			newDriver = drivers.Add();
			ctrlEntry = drivers.size() - 1;
			newDriver->set_canifctrldrvnameref(canPath + "/CanGeneral");
			auto& ctrl = *newDriver->add_canifctrlcfg();
			ctrl.set_canifctrlid(n);
			ctrl.set_canifctrlcanctrlref(canPath + "/CanConfigSet/CanController/0");
		}
		const std::string ctrlRef = "#/CanIf/CanIfCtrlDrvCfg/" + Number(ctrlEntry) + "/CanIfCtrlCfg/" + Number(ctrlIndex);

		hoh = FindOrAppend(
		    *canIf.mutable_canifinitcfg()->mutable_canifinithohcfg(),
		    [&](const pb::CanIfInitHohCfgType& e) {
			    return e.canifhrhcfg_size() > 0 && e.canifhrhcfg(0).canifhrhcanctrlidref() == ctrlRef;
		    },
		    [&](pb::CanIfInitHohCfgType& e) {
			    auto& hrh = *e.add_canifhrhcfg();
			    hrh.set_canifhrhsoftwarefilter(true);
			    hrh.set_canifhrhcanctrlidref(ctrlRef);
			    hrh.set_canifhrhidsymref(canPath + "/CanConfigSet/CanHardwareObject/0");
			    auto& hth = *e.add_canifhthcfg();
			    hth.set_canifhthcanctrlidref(ctrlRef);
			    hth.set_canifhthidsymref(canPath + "/CanConfigSet/CanHardwareObject/1");
		    });
		if (newDriver)
			newDriver->set_canifctrldrvinithohconfigref("#/CanIf/CanIfInitCfg/CanIfInitHohCfg/" + Number(hoh));

		const std::string hth = "#/CanIf/CanIfInitCfg/CanIfInitHohCfg/" + Number(hoh) + "/CanIfHthCfg/0";
		const int buffer = FindOrAppend(
		    *canIf.mutable_canifinitcfg()->mutable_canifbuffercfg(),
		    [&](const pb::CanIfBufferCfgType& e) { return e.canifbufferhthref() == hth; },
		    [&](pb::CanIfBufferCfgType& e) {
			    e.set_canifbuffersize(65535);
			    e.set_canifbufferhthref(hth);
		    });
		bufferPath = "#/CanIf/CanIfInitCfg/CanIfBufferCfg/" + Number(buffer);
	}

	std::string HrhPath() const { return "#/CanIf/CanIfInitCfg/CanIfInitHohCfg/" + Number(hoh) + "/CanIfHrhCfg/0"; }

	static void MakeDriver(pb::CanType& e, uint64_t n, int index) {
		const std::string path = "#/Can/" + Number(index);
		auto& general = *e.mutable_cangeneral();
		general.set_canindex(n);
		general.set_canmainfunctionmodeperiod(0.001);
		general.set_candeverrordetect(true);
		general.set_canversioninfoapi(true);
		general.set_cantimeoutduration(0.1);
		auto& set = *e.mutable_canconfigset();
		auto& controller = *set.add_cancontroller();
		controller.set_cancontrolleractivation(true);
		controller.add_cancontrollerbaudrateconfig();
		controller.set_cancontrollerdefaultbaudrate(path + "/CanConfigSet/CanController/0/CanControllerBaudrateConfig/0");
		controller.set_cancontrollerid(0);
		auto& receive = *set.add_canhardwareobject();
		receive.set_canhwobjectcount(65535);
		receive.set_cancontrollerref(path + "/CanConfigSet/CanController/0");
		receive.set_canobjectid(0);
		receive.set_canhandletype(pb::CanHardwareObjectType::CanHandleType_BASIC);
		receive.set_canidtype(pb::CanHardwareObjectType::CanIdType_MIXED);
		receive.set_canobjecttype(pb::CanHardwareObjectType::CanObjectType_RECEIVE);
		auto& transmit = *set.add_canhardwareobject();
		transmit = receive;
		transmit.set_canobjectid(1);
		transmit.set_canobjecttype(pb::CanHardwareObjectType::CanObjectType_TRANSMIT);
	}
};

void WritePublicSettings(pb::CanIfType& canIf) {
	auto& p = *canIf.mutable_canifpubliccfg();
	p.set_canifdeverrordetect(true);
	p.set_canifpublicreadrxpdudataapi(true);
	p.set_canifpublicreadrxpdunotifystatusapi(true);
	p.set_canifpublicreadtxpdunotifystatusapi(true);
	p.set_canifpublicsetdynamictxidapi(true);
	p.set_canifpublictxbuffering(true);
	p.set_canifpublictxconfirmpollingsupport(true);
	p.set_canifversioninfoapi(true);
	p.set_canifpublichandletypeenum(pb::CanIfPublicCfgType::CanIfPublicHandleTypeEnum_UINT16);
}

std::optional<RxPdu::CanIfRxPduCanIdTypeEnumType> RxIdType(const Config& c) {
	const bool standard = c.addressingmode() == Config::Standard;
	if (c.addressingmode() != Config::Standard && c.addressingmode() != Config::Extended)
		return std::nullopt;
	switch (c.rxbehavior()) {
	case Config::RxAny:
		return standard ? RxPdu::CanIfRxPduCanIdType_STANDARD_CAN : RxPdu::CanIfRxPduCanIdType_EXTENDED_CAN;
	case Config::RxCAN20:
		return standard ? RxPdu::CanIfRxPduCanIdType_STANDARD_NO_FD_CAN : RxPdu::CanIfRxPduCanIdType_EXTENDED_NO_FD_CAN;
	case Config::RxCANFD:
		return standard ? RxPdu::CanIfRxPduCanIdType_STANDARD_FD_CAN : RxPdu::CanIfRxPduCanIdType_EXTENDED_FD_CAN;
	default:
		return std::nullopt;
	}
}

std::optional<TxPdu::CanIfTxPduCanIdTypeEnumType> TxIdType(const Config& c) {
	const bool standard = c.addressingmode() == Config::Standard;
	if (c.addressingmode() != Config::Standard && c.addressingmode() != Config::Extended)
		return std::nullopt;
	switch (c.txbehavior()) {
	case Config::TxCAN20:
		return standard ? TxPdu::CanIfTxPduCanIdType_STANDARD_CAN : TxPdu::CanIfTxPduCanIdType_EXTENDED_CAN;
	case Config::TxCANFD:
		return standard ? TxPdu::CanIfTxPduCanIdType_STANDARD_FD_CAN : TxPdu::CanIfTxPduCanIdType_EXTENDED_FD_CAN;
	default:
		return std::nullopt;
	}
}

RxPdu RxPduOf(const Config& c, std::optional<uint64_t> length) {
	RxPdu e;
	if (c.rxbehavior() == Config::RxNone)
		return e;
	if (c.has_rxidentifierrange()) {
		auto& range = *e.mutable_canifrxpducanidrange();
		range.set_canifrxpducanidrangelowercanid(c.rxidentifierrange().lower());
		range.set_canifrxpducanidrangeuppercanid(c.rxidentifierrange().upper());
	} else {
		e.set_canifrxpducanidmask(c.userxmask() ? c.rxmask() : FullMask);
		e.set_canifrxpducanid(c.identifier());
	}
	if (auto type = RxIdType(c))
		e.set_canifrxpducanidtype(*type);
	for (const auto& filter : c.frametriggeringbase().bytefilters()) {
		auto& f = *e.add_bytefilter();
		f.set_position(filter.position());
		f.set_value(filter.value());
		f.set_mask(filter.mask());
	}
	e.set_canifrxpdudatalength(length.value_or(0));
	e.set_canifrxpdudatalengthcheck(length.has_value());
	e.set_canifrxpduhrhidref("#/CanIf/CanIfInitCfg/CanIfInitHohCfg/0/CanIfHrhCfg/0");
	e.set_canifrxpduuserrxindicationul(static_cast<RxPdu::CanIfRxPduUserRxIndicationULEnumType>(NoUpperLayer));
	return e;
}

TxPdu TxPduOf(const Config& c) {
	TxPdu e;
	if (c.txbehavior() == Config::TxNone)
		return e;
	e.set_caniftxpducanidmask(c.usetxmask() ? c.txmask() : FullMask);
	e.set_caniftxpducanid(c.identifier());
	if (auto type = TxIdType(c))
		e.set_caniftxpducanidtype(*type);
	e.set_caniftxpduusertxconfirmationul(static_cast<TxPdu::CanIfTxPduUserTxConfirmationULEnumType>(NoUpperLayer));
	return e;
}

// The CAN frame triggering. When an ECU takes it into its stack it writes the AUTOSAR Classic
// CAN transceiver, driver and interface entries of the port's controller, one CanIf receive or
// transmit PDU and the PduR paths between that PDU and the I-PDUs of the frame into the ECU's
// configuration. Everything it reads of the topology is collected before the ECU's mutex and
// the configuration are locked; the configuration announces the change once, when released.
class CANFrameTriggeringImpl final : public FrameTriggeringBase<CANFrameTriggering> {
public:
	explicit CANFrameTriggeringImpl(const Configuration& config) : FrameTriggeringBase(config) {}

	void ConfigureStack(const std::shared_ptr<Stack>& stack, const std::shared_ptr<ConnectorPort>& port,
	                    const std::weak_ptr<Connector>& connector) override {
		if (!GetApplication())
			throw std::runtime_error("Uninitialized while configuring stack for CANFrameTriggering");
		const auto id = ID();
		const std::string suffix = " present while configuring stack for CANFrameTriggering " + id;
		auto conn = connector.lock();
		if (!conn)
			throw std::runtime_error("No connector" + suffix);
		auto controller = conn->Controller();
		if (!controller)
			throw std::runtime_error("No controller" + suffix);
		auto canController = std::dynamic_pointer_cast<CANController>(controller);
		if (!canController)
			throw std::runtime_error("Non-CAN controller " + controller->ID() + suffix);
		auto frame = Frame();
		if (!frame)
			throw std::runtime_error("No Frame" + suffix);
		if (!port)
			throw std::invalid_argument("No port given while configuring stack for CANFrameTriggering " + id);

		const bool transmit = port->Direction() == morvadelle::tarqo::rpc::Communication::DIRECTION_OUT;
		const auto config = ReadConfiguration([](const Configuration& c) { return c; });
		const auto length = frame->Length();
		const auto pdus = transmit ? TransmittedPDUs() : ReceivedPDUs(*frame);
		auto self = std::dynamic_pointer_cast<CANFrameTriggering>(shared_from_this());

		auto context = AcquireClassicProcessor(stack, port, connector);
		auto& processor = *context.processor;
		ClassicConfigurationWrite write(context);
		auto& m = write.Message();
		const ControllerEntries entries(m, processor.GetIDForCANController(canController));
		auto& canIf = *m.mutable_canif();
		WritePublicSettings(canIf);
		auto& init = *canIf.mutable_canifinitcfg();

		if (transmit) {
			auto e = TxPduOf(config);
			e.set_caniftxpdubufferref(entries.bufferPath);
			e.set_caniftxpduid(processor.RegisterCanIfTxPDU(self) & 0xFFFF);
			e.set_caniftxpduref(processor.MakeGlobalPDURef(length.value_or(0)));
			for (const auto& pdu : pdus)
				processor.RegisterRoutingPath(m, processor.MakeGlobalPDURefForPDU(pdu), e.caniftxpduref());
			if (!pdus.empty())
				e.set_caniftxpduusertxconfirmationul(TxPdu::CanIfTxPduUserTxConfirmationUL_PDUR);
			*init.add_caniftxpducfg() = std::move(e);
			return;
		}

		auto e = RxPduOf(config, length);
		e.set_canifrxpduhrhidref(entries.HrhPath());
		e.set_canifrxpduid(processor.RegisterCanIfRxPDU(self) & 0xFFFF);
		e.set_canifrxpduref(processor.MakeGlobalPDURef(e.canifrxpdudatalength()));
		for (std::size_t i = 0; i < pdus.size(); ++i) {
			processor.RegisterRoutingPath(m, e.canifrxpduref(), processor.MakeGlobalPDURefForPDU(pdus[i]));
			if (i == 1)
				Core::Log("CANFrameTriggering").w()
				    << id << " has registered more than one PDU, this is disallowed by AUTOSAR [constr_3036]";
		}
		if (!pdus.empty())
			e.set_canifrxpduuserrxindicationul(RxPdu::CanIfRxPduUserRxIndicationUL_PDUR);
		auto& privateCfg = *canIf.mutable_canifprivatecfg();
		if (privateCfg.canifprivatesoftwarefiltertype() != pb::CanIfPrivateCfgType::CanIfPrivateSoftwareFilterType_LINEAR) {
			const bool plain = e.canifrxpducanidmask() == FullMask && e.bytefilter_size() == 0 &&
			                   !e.has_canifrxpducanidrange();
			privateCfg.set_canifprivatesoftwarefiltertype(plain ? pb::CanIfPrivateCfgType::CanIfPrivateSoftwareFilterType_TABLE
			                                                    : pb::CanIfPrivateCfgType::CanIfPrivateSoftwareFilterType_LINEAR);
		}
		*init.add_canifrxpducfg() = std::move(e);
	}

	void UnconfigureStack(const std::shared_ptr<Stack>& stack, const std::shared_ptr<ConnectorPort>& port,
	                      const std::weak_ptr<Connector>& connector) override {
		FrameTriggeringBase::UnconfigureStack(stack, port, connector);
	}

private:
	// The I-PDUs of the frame's PDU triggerings that resolve, in order.
	std::vector<std::shared_ptr<Communication::PDU>> TransmittedPDUs() {
		std::vector<std::shared_ptr<Communication::PDU>> out;
		for (const auto& triggering : PDUTriggerings()) {
			try {
				auto pdu = triggering->PDU();
				if (std::dynamic_pointer_cast<IPDU>(pdu))
					out.push_back(std::move(pdu));
			} catch (const Core::Resolver::ObjectNotFoundException& e) {
				Core::Log("CANFrameTriggering").w() << e.what();
			} catch (const Core::Resolver::URIMatchesMultipleObjectsException& e) {
				Core::Log("CANFrameTriggering").w() << e.what();
			}
		}
		return out;
	}

	// The PDUs of the frame's mappings that CanIf can route: a PDU at the start of the frame,
	// without update bit.
	std::vector<std::shared_ptr<Communication::PDU>> ReceivedPDUs(Communication::Frame& frame) {
		const auto id = ID();
		auto resolver = RequireResolver();
		std::vector<std::shared_ptr<Communication::PDU>> out;
		for (const auto& mapping : frame.PDUMappings()) {
			std::shared_ptr<Communication::PDU> pdu;
			try {
				pdu = Core::FindOne<Communication::PDU>(*resolver, Core::URI(mapping.pdu().ref()));
			} catch (const Core::Resolver::ObjectNotFoundException& e) {
				Core::Log("CANFrameTriggering").w() << e.what();
				continue;
			} catch (const Core::Resolver::URIMatchesMultipleObjectsException& e) {
				Core::Log("CANFrameTriggering").w() << e.what();
				continue;
			}
			const auto order = mapping.packingbyteorder();
			if (order > morvadelle::tarqo::rpc::Runtime::MSB_LAST) {
				Core::Log("CANFrameTriggering").w() << id << " contains a mapping with an invalid packing byte order";
				continue;
			}
			const uint64_t first = order == morvadelle::tarqo::rpc::Runtime::MSB_FIRST ? 7 : 0;
			if (mapping.position() != first) {
				Core::Log("CANFrameTriggering").w()
				    << id << " contains a mapping at an offset within the frame, which is unsupported by CanIf";
				continue;
			}
			if (mapping.useupdateindicationbitposition()) {
				Core::Log("CANFrameTriggering").w()
				    << id << " contains a mapping with an update indication bit, which is unsupported by CanIf";
				continue;
			}
			out.push_back(std::move(pdu));
		}
		return out;
	}
};

} // namespace

std::shared_ptr<CANFrameTriggering> CANFrameTriggering::New(const Configuration& config) {
	return std::make_shared<CANFrameTriggeringImpl>(config);
}

} // namespace Communication
