#pragma once
// The Python class names of template instantiations, as fixed literals: the one place binding
// units take them from (nothing computes a name at run time). Keys spell the instantiation as
// the catalogue of events does, with its abbreviations: MessageType for
// Communication::ISOStandardizedServicePrimitiveInterface::MessageType, Consuming for
// Runtime::Point::Consuming<Runtime::Point>, N_AI for the ISO 15765-2 address tuple. Template
// names drop the "Core::" prefix.
//
// `origin` is the spelling from which the name's digits were derived (the first ten hex digits
// of SHA-1 over it), where it is known; tests use it to catch a mistyped literal.

#include <string_view>

namespace Core::PythonNames {

struct Entry {
	std::string_view key;
	std::string_view name;
	std::string_view origin;
};

inline constexpr Entry Table[] = {
	{"Callback<void ()>", "Callback_634bd5c449", "<void ()>"},
	{"Callback<void (bool)>", "Callback_2cfb0f7969", "<void (bool)>"},
	{"Callback<void (std::string const&)>", "Callback_6ee07abf48", "<void (const std::string &)>"},
	{"Callback<int (int)>", "Callback_604cada326", "<int (int)>"},
	{"Callback<void (Core::ScheduledTaskBase*)>", "Callback_dc23e18c23", "<void (Core::ScheduledTaskBase *)>"},
	{"Callback<void (Core::Task<void>*)>", "Callback_f398882b00", "<void (Core::Task<void> *)>"},
	{"Callback<void (Core::Task<int>*)>", "Callback_fd57614f5c", "<void (Core::Task<int> *)>"},
	{"Callback<void (Core::Task<bool>*)>", "Callback_630f22ee64", "<void (Core::Task<bool> *)>"},
	{"Callback<void (Core::Task<pybind11::object>*)>", "Callback_5a87514cb4", "<void (Core::Task<pybind11::object> *)>"},
	{"Callback<void (Core::Task<std::shared_ptr<AUTOSAR::Foundation::ARXML> >*)>", "Callback_a22df1a0e1", "<void (Core::Task<std::shared_ptr<AUTOSAR::Foundation::ARXML> > *)>"},
	{"Callback<void (Core::Task<std::shared_ptr<Vaskor::VBF> >*)>", "Callback_b3245de858", ""},
	{"Callback<void (Core::Task<std::shared_ptr<Frames::Buffer> >*)>", "Callback_443841e026", ""},
	{"Callback<void (Runtime::Value const&)>", "Callback_d15b34c0bc", "<void (const Runtime::Value &)>"},
	{"Callback<void (Runtime::Scheduler*)>", "Callback_b113cdf49d", "<void (Runtime::Scheduler *)>"},
	{"Callback<void (std::shared_ptr<Runtime::Point> const&)>", "Callback_bf2c6c2abd", "<void (const std::shared_ptr<Runtime::Point> &)>"},
	{"Callback<void (std::shared_ptr<Runtime::Point> const&, Runtime::Trace::Statistics const&)>", "Callback_2fac57aba0", "<void (const std::shared_ptr<Runtime::Point> &, const Runtime::Trace::Statistics &)>"},
	{"Callback<void (Consuming)>", "Callback_66dc7ed174", "<void (Runtime::Point::Consuming<Runtime::Point>)>"},
	{"Callback<void (std::shared_ptr<Communication::FrameTriggering> const&, bool)>", "Callback_add982ce23", "<void (const std::shared_ptr<Communication::FrameTriggering> &, bool)>"},
	{"Callback<void (std::shared_ptr<Frames::NetworkEvent> const&)>", "Callback_316d8f46e9", "<void (const std::shared_ptr<Frames::NetworkEvent> &)>"},
	{"Callback<void (std::shared_ptr<Frames::Frame> const&)>", "Callback_92f40c8a1f", "<void (const std::shared_ptr<Frames::Frame> &)>"},
	{"Callback<void (unsigned int, Communication::ISO11898::FrameFormats, unsigned char, Core::BytesView const&)>", "Callback_b9cb223583", "<void (unsigned int, Communication::ISO11898::FrameFormats, unsigned char, const Core::BytesView &)>"},
	{"Callback<void (unsigned int, Communication::ISO11898::TransferStatuses)>", "Callback_ce976d3471", "<void (unsigned int, Communication::ISO11898::TransferStatuses)>"},
	{"Callback<void (MessageType, unsigned short, unsigned short, unsigned char, std::optional<unsigned short>, unsigned int)>", "Callback_023e2a5056", "<void (Communication::ISOStandardizedServicePrimitiveInterface::MessageType, unsigned short, unsigned short, unsigned char, std::optional<unsigned short>, unsigned int)>"},
	{"Callback<void (MessageType, unsigned short, unsigned short, unsigned char, std::optional<unsigned short>, unsigned char)>", "Callback_9d4c23c9b0", "<void (Communication::ISOStandardizedServicePrimitiveInterface::MessageType, unsigned short, unsigned short, unsigned char, std::optional<unsigned short>, unsigned char)>"},
	{"Callback<void (MessageType, unsigned short, unsigned short, unsigned char, std::optional<unsigned short>, Core::BytesView, unsigned int, unsigned char)>", "Callback_bac0b1ebba", "<void (Communication::ISOStandardizedServicePrimitiveInterface::MessageType, unsigned short, unsigned short, unsigned char, std::optional<unsigned short>, Core::BytesView, unsigned int, unsigned char)>"},
	{"Callback<void (MessageType, unsigned short, unsigned short, unsigned char, std::optional<unsigned short>, Communication::ISO15765_2::Parameters, Communication::ISO15765_2::ChangeParametersResult)>", "Callback_a72caefd1b", "<void (Communication::ISOStandardizedServicePrimitiveInterface::MessageType, unsigned short, unsigned short, unsigned char, std::optional<unsigned short>, Communication::ISO15765_2::Parameters, Communication::ISO15765_2::ChangeParametersResult)>"},
	{"Callback<void (MessageType, N_AI const&, unsigned int, Communication::ISO11898::FrameFormats, unsigned char, Core::BytesView)>", "Callback_2ddc052380", "<void (Communication::ISOStandardizedServicePrimitiveInterface::MessageType, const std::tuple<unsigned short, unsigned short, unsigned char, std::optional<unsigned short> > &, unsigned int, Communication::ISO11898::FrameFormats, unsigned char, Core::BytesView)>"},
	{"Callback<void (MessageType, N_AI const&, unsigned char, unsigned char, Core::BytesView, unsigned int)>", "Callback_4318dcd5f2", "<void (Communication::ISOStandardizedServicePrimitiveInterface::MessageType, const std::tuple<unsigned short, unsigned short, unsigned char, std::optional<unsigned short> > &, unsigned char, unsigned char, Core::BytesView, unsigned int)>"},
	{"Callback<void (MessageType, N_AI const&, Communication::ISO15765_2::FlowStatus, unsigned char, unsigned char)>", "Callback_caf226155c", "<void (Communication::ISOStandardizedServicePrimitiveInterface::MessageType, const std::tuple<unsigned short, unsigned short, unsigned char, std::optional<unsigned short> > &, Communication::ISO15765_2::FlowStatus, unsigned char, unsigned char)>"},
	{"Callback<void (MessageType, N_AI const&, unsigned char, unsigned int, Core::BytesView, unsigned int)>", "Callback_76273522fe", "<void (Communication::ISOStandardizedServicePrimitiveInterface::MessageType, const std::tuple<unsigned short, unsigned short, unsigned char, std::optional<unsigned short> > &, unsigned char, unsigned int, Core::BytesView, unsigned int)>"},
	{"Callback<void (MessageType, N_AI const&, unsigned char, Core::BytesView)>", "Callback_5eaebb1942", "<void (Communication::ISOStandardizedServicePrimitiveInterface::MessageType, const std::tuple<unsigned short, unsigned short, unsigned char, std::optional<unsigned short> > &, unsigned char, Core::BytesView)>"},
	{"Callback<Consuming (unsigned int, Communication::ISO11898::FrameFormats, unsigned char, Core::BytesView const&, std::vector<Consuming> const&)>", "Callback_04759c7c12", ""},
	{"Callback<void (MessageType, unsigned short, unsigned short, unsigned char, std::optional<unsigned short>, Core::BytesView, unsigned int, unsigned char, std::vector<Consuming> const&)>", "Callback_294047f9ec", ""},
	{"Callback<void (MessageType, unsigned short, unsigned short, unsigned char, std::optional<unsigned short>, Diagnostics::ISO14229_2::Result)>", "Callback_517595a0fb", "<void (Communication::ISOStandardizedServicePrimitiveInterface::MessageType, unsigned short, unsigned short, unsigned char, std::optional<unsigned short>, Diagnostics::ISO14229_2::Result)>"},
	{"Callback<void (MessageType, unsigned short, unsigned short, unsigned char, std::optional<unsigned short>, Core::BytesView, unsigned int, Diagnostics::ISO14229_2::Result)>", "Callback_0da149c8bd", "<void (Communication::ISOStandardizedServicePrimitiveInterface::MessageType, unsigned short, unsigned short, unsigned char, std::optional<unsigned short>, Core::BytesView, unsigned int, Diagnostics::ISO14229_2::Result)>"},
	{"Callback<void (Diagnostics::ISO14229_2::PerformanceRequirements, std::chrono::duration<long, std::milli>)>", "Callback_f7e0d95673", ""},
	{"Callback<void (Diagnostics::ISO14229_2::Timers)>", "Callback_6f8935cd9b", "<void (Diagnostics::ISO14229_2::Timers)>"},
	{"Callback<void (std::tuple<MessageType, unsigned short, unsigned short, unsigned char, std::optional<unsigned short>, Core::BytesView>)>", "Callback_69a627028d", "<void (std::tuple<Communication::ISOStandardizedServicePrimitiveInterface::MessageType, unsigned short, unsigned short, unsigned char, std::optional<unsigned short>, Core::BytesView>)>"},
	{"Callback<void (std::shared_ptr<TCPIP::TCPUDPEndpoint> const&, Core::BytesView const&, unsigned long)>", "Callback_bf209425cf", "<void (const std::shared_ptr<TCPIP::TCPUDPEndpoint> &, const Core::BytesView &, unsigned long)>"},
	{"Callback<void (std::shared_ptr<TCPIP::TCPUDPEndpoint> const&, TCPIP::Follower::ConnectionStateChange)>", "Callback_43999c9b56", "<void (const std::shared_ptr<TCPIP::TCPUDPEndpoint> &, TCPIP::Follower::ConnectionStateChange)>"},
	{"Callback<void (std::shared_ptr<TCPIP::TCPUDPEndpoint> const&, Core::BytesView const&, unsigned long, std::vector<Consuming> const&)>", "Callback_0e55a84967", ""},
	{"Callback<void (std::shared_ptr<TCPIP::TCPUDPEndpoint> const&, TCPIP::Follower::ConnectionStateChange, std::vector<Consuming> const&)>", "Callback_1a217d45a3", ""},
	{"Callback<void (Core::BytesView const&)>", "Callback_cc25a8fde8", "<void (const Core::BytesView &)>"},
	{"Callback<void (std::shared_ptr<TCPIP::TCPUDPEndpoint const> const&, unsigned int, Core::BytesView const&)>", "Callback_ab52505fda", ""},
	{"Callback<void (SOMEIP::Event const*, bool)>", "Callback_7524942836", "<void (const SOMEIP::Event *, bool)>"},
	{"Callback<void (SOMEIP::Event const*, SOMEIP::Eventgroup const*, std::shared_ptr<SOMEIP::EndpointOption>&)>", "Callback_7bb81277e9", "<void (const SOMEIP::Event *, const SOMEIP::Eventgroup *, std::shared_ptr<SOMEIP::EndpointOption> &)>"},
	{"Callback<void (SOMEIP::Eventgroup*, std::shared_ptr<SOMEIP::EndpointOption>&, SOMEIP::Eventgroup::SubscriptionUpdateModes)>", "Callback_0e11714aad", "<void (SOMEIP::Eventgroup *, std::shared_ptr<SOMEIP::EndpointOption> &, SOMEIP::Eventgroup::SubscriptionUpdateModes)>"},
	{"Callback<void (SOMEIP::EventService*, std::shared_ptr<SOMEIP::SomeIpMessage>)>", "Callback_771934bc25", "<void (SOMEIP::EventService *, std::shared_ptr<SOMEIP::SomeIpMessage>)>"},
	{"Callback<void (SOMEIP::EventService*, std::shared_ptr<SOMEIP::SomeIpMessage>, std::shared_ptr<SOMEIP::SomeIpMessage>)>", "Callback_d959bb42a9", "<void (SOMEIP::EventService *, std::shared_ptr<SOMEIP::SomeIpMessage>, std::shared_ptr<SOMEIP::SomeIpMessage>)>"},
	{"Callback<void (SOMEIP::EventService*, std::shared_ptr<SOMEIP::Eventgroup>&, std::shared_ptr<SOMEIP::EndpointOption>&, SOMEIP::Eventgroup::SubscriptionUpdateModes)>", "Callback_9c5bc6f18b", "<void (SOMEIP::EventService *, std::shared_ptr<SOMEIP::Eventgroup> &, std::shared_ptr<SOMEIP::EndpointOption> &, SOMEIP::Eventgroup::SubscriptionUpdateModes)>"},
	{"Callback<void (std::shared_ptr<SOMEIP::SomeIpMessage>, bool)>", "Callback_def3f1bba6", "<void (std::shared_ptr<SOMEIP::SomeIpMessage>, bool)>"},
	{"Callback<void (std::shared_ptr<Frames::QMA::QMAFile>)>", "Callback_8c5c190ae4", ""},
	{"Callback<void (Frames::HardwareSource::RootDirectoryEntryFlags, unsigned char, unsigned int)>", "Callback_8ec4da90bf", "<void (Frames::HardwareSource::RootDirectoryEntryFlags, unsigned char, unsigned int)>"},
	{"Callback<void (std::shared_ptr<Exporter::DataFile> const&)>", "Callback_abb7f0dc96", "<void (const std::shared_ptr<Exporter::DataFile> &)>"},
	{"Callback<void (std::vector<std::shared_ptr<Exporter::DataFile> > const&)>", "Callback_bb99a2e43e", "<void (const std::vector<std::shared_ptr<Exporter::DataFile> > &)>"},
	{"Point::Consuming<Runtime::Point>", "Consuming_1edf1860a4", "<Runtime::Point>"},
	{"Point::Consuming<Runtime::SystemSignalPoint>", "Consuming_50a4704bd5", "<Runtime::SystemSignalPoint>"},
	{"Task<void>", "Task_a3295bec43", "<void>"},
	{"Task<int>", "Task_85a6305015", "<int>"},
	{"Task<bool>", "Task_ef25277eaf", "<bool>"},
	{"Task<pybind11::object>", "Task_e612a13ab9", "<pybind11::object>"},
	{"Task<std::shared_ptr<AUTOSAR::Foundation::ARXML>>", "Task_6b4128c881", "<std::shared_ptr<AUTOSAR::Foundation::ARXML>>"},
	{"Task<std::shared_ptr<Vaskor::VBF>>", "Task_bd3c109fb4", ""},
	{"Task<std::shared_ptr<Frames::Buffer>>", "Task_0f35f34819", "<std::shared_ptr<Frames::Buffer>>"},
	{"ScheduledTask<void>", "ScheduledTask_a3295bec43", "<void>"},
	{"ScheduledTask<int>", "ScheduledTask_85a6305015", "<int>"},
	{"ScheduledTask<bool>", "ScheduledTask_ef25277eaf", "<bool>"},
	{"ScheduledTask<pybind11::object>", "ScheduledTask_e612a13ab9", "<pybind11::object>"},
	{"ScheduledTask<std::shared_ptr<AUTOSAR::Foundation::ARXML>>", "ScheduledTask_6b4128c881", "<std::shared_ptr<AUTOSAR::Foundation::ARXML>>"},
	{"ScheduledTask<std::shared_ptr<Vaskor::VBF>>", "ScheduledTask_cb307e93a9", ""},
	{"ScheduledTask<std::shared_ptr<Frames::Buffer>>", "ScheduledTask_0f35f34819", "<std::shared_ptr<Frames::Buffer>>"},
	{"Lookup<Callback<void ()>>", "Lookup_622daa8c11", "<Core::Callback<void ()>>"},
	{"Lookup<Function<void (unsigned short, unsigned char, unsigned char)>>", "Lookup_e0009b14f2", "<Core::Function<void (unsigned short, unsigned char, unsigned char)>>"},
	{"Lookup<Function<unsigned char (unsigned short, unsigned char, unsigned char, unsigned char)>>", "Lookup_8a676d31c9", "<Core::Function<unsigned char (unsigned short, unsigned char, unsigned char, unsigned char)>>"},
	{"Lookup<Function<void (unsigned char, unsigned short, unsigned char, unsigned char const*, unsigned char const*, unsigned short)>>", "Lookup_82c6226f53", "<Core::Function<void (unsigned char, unsigned short, unsigned char, const unsigned char *, const unsigned char *, unsigned short)>>"},
	{"Lookup<Function<void (unsigned char, unsigned int, unsigned char)>>", "Lookup_2113e3f1f0", "<Core::Function<void (unsigned char, unsigned int, unsigned char)>>"},
	{"RingBuffer<std::shared_ptr<Runtime::Point>>", "RingBuffer_ec04ab975d", "<std::shared_ptr<Runtime::Point>>"},
	{"CachedObject<std::optional<unsigned short>>", "CachedObject_46be1b651b", "<std::optional<unsigned short>>"},
	{"NumericHelper::is_integral<Bignum, void>", "is_integral_5d5954871b", "<Core::Bignum,void>"},
	{"NumericHelper::is_signed<Bignum, void>", "is_signed_5d5954871b", "<Core::Bignum,void>"},
	{"NumericHelper::is_arithmetic<Bignum, void>", "is_arithmetic_5d5954871b", "<Core::Bignum,void>"},
};

// The Python name of an instantiation; a key without entry does not compile.
consteval std::string_view Of(std::string_view key) {
	for (const auto& entry : Table)
		if (entry.key == key)
			return entry.name;
	throw "no Python name for this instantiation";
}

} // namespace Core::PythonNames
