#pragma once
// The catalogue of saveable classes: the package and name each one registers its deserializer
// under (Core/Serializer.h). A class with a configuration message registers under the message's
// type URL, "type.googleapis.com/" + package + "." + name; one without under package + "." +
// name. Each class's registrar takes its strings from here. The order is the fixed order of
// the registrations: the classes with a configuration message, then those without, then the
// resolver's collections.

#include <string_view>

namespace Core::SerializerKeys {

struct Entry {
	std::string_view className;
	std::string_view package;
	std::string_view name;
	bool empty; // no configuration message
};

inline constexpr Entry Table[] = {
	{"Runtime::Unit", "morvadelle.tarqo.rpc.Runtime", "Unit", false},
	{"Runtime::DataConstraint", "morvadelle.tarqo.rpc.Runtime", "DataConstraint", false},
	{"Runtime::CompuMethod", "morvadelle.tarqo.rpc.Runtime", "CompuMethod", false},
	{"Runtime::ImplementationDataType", "morvadelle.tarqo.rpc.Runtime", "ImplementationDataType", false},
	{"Runtime::ApplicationPrimitiveDataType", "morvadelle.tarqo.rpc.Runtime", "ApplicationPrimitiveDataType", false},
	{"Runtime::ApplicationRecordElement", "morvadelle.tarqo.rpc.Runtime", "ApplicationRecordElement", false},
	{"Runtime::ApplicationRecordDataType", "morvadelle.tarqo.rpc.Runtime", "ApplicationRecordDataType", false},
	{"Runtime::ApplicationArrayDataType", "morvadelle.tarqo.rpc.Runtime", "ApplicationArrayDataType", false},
	{"Runtime::ApplicationArrayElement", "morvadelle.tarqo.rpc.Runtime", "ApplicationArrayElement", false},
	{"Runtime::SenderReceiverInterface", "morvadelle.tarqo.rpc.Runtime", "SenderReceiverInterface", false},
	{"Runtime::VariableDataPrototype", "morvadelle.tarqo.rpc.Runtime", "VariableDataPrototype", false},
	{"Runtime::TriggerInterface", "morvadelle.tarqo.rpc.Runtime", "TriggerInterface", false},
	{"Runtime::Trigger", "morvadelle.tarqo.rpc.Runtime", "Trigger", false},
	{"Runtime::SystemMapping", "morvadelle.tarqo.rpc.Runtime", "SystemMapping", false},
	{"Runtime::SystemSignal", "morvadelle.tarqo.rpc.Runtime", "SystemSignal", false},
	{"Runtime::SystemSignalGroup", "morvadelle.tarqo.rpc.Runtime", "SystemSignalGroup", false},
	{"Runtime::BaseType", "morvadelle.tarqo.rpc.Runtime", "BaseType", false},
	{"Runtime::DataDefinition", "morvadelle.tarqo.rpc.Runtime", "DataDefinition", false},
	{"Runtime::DataTypeMappingSet", "morvadelle.tarqo.rpc.Runtime", "DataTypeMappingSet", false},
	{"Runtime::System", "morvadelle.tarqo.rpc.Runtime", "System", false},
	{"Communication::CANController", "morvadelle.tarqo.rpc.Communication", "CANController", false},
	{"Communication::EthernetChannel", "morvadelle.tarqo.rpc.Communication", "EthernetChannel", false},
	{"Communication::CANChannel", "morvadelle.tarqo.rpc.Communication", "CANChannel", false},
	{"Communication::SourceHandle", "morvadelle.tarqo.rpc.Communication", "SourceHandle", false},
	{"Communication::CANCluster", "morvadelle.tarqo.rpc.Communication", "CANCluster", false},
	{"Communication::CANConnector", "morvadelle.tarqo.rpc.Communication", "CANConnector", false},
	{"Communication::CANFrame", "morvadelle.tarqo.rpc.Communication", "CANFrame", false},
	{"Communication::CANFrameTriggering", "morvadelle.tarqo.rpc.Communication", "CANFrameTriggering", false},
	{"Communication::CPPImplementationDataTypeElement", "morvadelle.tarqo.rpc.Communication", "CPPImplementationDataTypeElement", false},
	{"Communication::PDUTriggering", "morvadelle.tarqo.rpc.Communication", "PDUTriggering", false},
	{"Communication::ContainerIPDU", "morvadelle.tarqo.rpc.Communication", "ContainerIPDU", false},
	{"Communication::TransformationTechnology", "morvadelle.tarqo.rpc.Communication", "Transformation", false},
	{"Communication::DataTransformation", "morvadelle.tarqo.rpc.Communication", "DataTransformation", false},
	{"Communication::DataTransformationSet", "morvadelle.tarqo.rpc.Communication", "DataTransformationSet", false},
	{"Communication::DiagnosticIPDU", "morvadelle.tarqo.rpc.Communication", "DiagnosticIPDU", false},
	{"Communication::ISignal", "morvadelle.tarqo.rpc.Communication", "ISignal", false},
	{"Communication::ISignalGroup", "morvadelle.tarqo.rpc.Communication", "ISignalGroup", false},
	{"Communication::ISignalToIPDUMapping", "morvadelle.tarqo.rpc.Communication", "ISignalToIPDUMapping", false},
	{"Communication::IPDUTiming", "morvadelle.tarqo.rpc.Communication", "IPDUTiming", false},
	{"Communication::ISignalIPDU", "morvadelle.tarqo.rpc.Communication", "ISignalIPDU", false},
	{"Communication::SocketConnectionBundle", "morvadelle.tarqo.rpc.Communication", "SocketConnectionBundle", false},
	{"Communication::SocketConnectionIPduIdentifier", "morvadelle.tarqo.rpc.Communication", "SocketConnectionIPDUIdentifier", false},
	{"Communication::SDServerConfig", "morvadelle.tarqo.rpc.Communication", "SDServerConfig", false},
	{"Communication::ProvidedEventGroup", "morvadelle.tarqo.rpc.Communication", "EventHandler", false},
	{"Communication::ConsumedEventGroup", "morvadelle.tarqo.rpc.Communication", "ConsumedEventGroup", false},
	{"Communication::ProvidedServiceInstance", "morvadelle.tarqo.rpc.Communication", "ProvidedServiceInstance", false},
	{"Communication::ConsumedServiceInstance", "morvadelle.tarqo.rpc.Communication", "ConsumedServiceInstance", false},
	{"Communication::ApplicationEndpoint", "morvadelle.tarqo.rpc.Communication", "ApplicationEndpoint", false},
	{"Communication::ECU", "morvadelle.tarqo.rpc.Communication", "ECU", false},
	{"Communication::EthernetCluster", "morvadelle.tarqo.rpc.Communication", "EthernetCluster", false},
	{"Communication::NetworkEndpoint", "morvadelle.tarqo.rpc.Communication", "NetworkEndpoint", false},
	{"Communication::EthernetConnector", "morvadelle.tarqo.rpc.Communication", "EthernetConnector", false},
	{"Communication::EthernetController", "morvadelle.tarqo.rpc.Communication", "EthernetController", false},
	{"Communication::EthernetFrame", "morvadelle.tarqo.rpc.Communication", "EthernetFrame", false},
	{"Communication::EthernetFrameTriggering", "morvadelle.tarqo.rpc.Communication", "EthernetFrameTriggering", false},
	{"Communication::Field", "morvadelle.tarqo.rpc.Communication", "Field", false},
	{"Communication::FlexRayChannel", "morvadelle.tarqo.rpc.Communication", "FlexRayChannel", false},
	{"Communication::FlexRayCluster", "morvadelle.tarqo.rpc.Communication", "FlexRayCluster", false},
	{"Communication::FlexRayConnector", "morvadelle.tarqo.rpc.Communication", "FlexRayConnector", false},
	{"Communication::FlexRayController", "morvadelle.tarqo.rpc.Communication", "FlexRayController", false},
	{"Communication::FlexRayFrame", "morvadelle.tarqo.rpc.Communication", "FlexRayFrame", false},
	{"Communication::FlexRayFrameTriggering", "morvadelle.tarqo.rpc.Communication", "FlexRayFrameTriggering", false},
	{"Communication::FramePort", "morvadelle.tarqo.rpc.Communication", "FramePort", false},
	{"Communication::GeneralPurposeIPDU", "morvadelle.tarqo.rpc.Communication", "GeneralPurposeIPDU", false},
	{"Communication::GeneralPurposePDU", "morvadelle.tarqo.rpc.Communication", "GeneralPurposePDU", false},
	{"Communication::IPDUPort", "morvadelle.tarqo.rpc.Communication", "IPDUPort", false},
	{"Communication::LINController", "morvadelle.tarqo.rpc.Communication", "LINController", false},
	{"Communication::ISignalIPDUGroup", "morvadelle.tarqo.rpc.Communication", "ISignalIPDUGroup", false},
	{"Communication::ISignalPort", "morvadelle.tarqo.rpc.Communication", "ISignalPort", false},
	{"Communication::ISignalTriggering", "morvadelle.tarqo.rpc.Communication", "ISignalTriggering", false},
	{"Communication::LINChannel", "morvadelle.tarqo.rpc.Communication", "LINChannel", false},
	{"Communication::LINCluster", "morvadelle.tarqo.rpc.Communication", "LINCluster", false},
	{"Communication::LINConnector", "morvadelle.tarqo.rpc.Communication", "LINConnector", false},
	{"Communication::LINFrameTriggering", "morvadelle.tarqo.rpc.Communication", "LINFrameTriggering", false},
	{"Communication::Machine", "morvadelle.tarqo.rpc.Communication", "Machine", false},
	{"Communication::MachineDesign", "morvadelle.tarqo.rpc.Communication", "MachineDesign", false},
	{"Communication::MultiplexedIPDU", "morvadelle.tarqo.rpc.Communication", "MultiplexedIPDU", false},
	{"Communication::NetworkManagementPDU", "morvadelle.tarqo.rpc.Communication", "NetworkManagementPDU", false},
	{"Communication::NetworkPDU", "morvadelle.tarqo.rpc.Communication", "NetworkPDU", false},
	{"Communication::PhysicalConnector", "morvadelle.tarqo.rpc.Communication", "PhysicalConnector", false},
	{"Communication::Processors::DissectorProcessor", "morvadelle.tarqo.rpc.Communication", "DissectorProcessor", false},
	{"Communication::SOMEIPServiceInterfaceDeployment", "morvadelle.tarqo.rpc.Communication", "SOMEIPServiceInterfaceDeployment", false},
	{"Communication::ServiceInstanceCollectionSet", "morvadelle.tarqo.rpc.Communication", "ServiceInstanceCollectionSet", false},
	{"Communication::StaticSocketConnection", "morvadelle.tarqo.rpc.Communication", "StaticSocketConnection", false},
	{"Communication::SecuredIPDU", "morvadelle.tarqo.rpc.Communication", "SecuredIPDU", false},
	{"Communication::ServiceInterface", "morvadelle.tarqo.rpc.Communication", "ServiceInterface", false},
	{"Communication::SocketAddress", "morvadelle.tarqo.rpc.Communication", "SocketAddress", false},
	{"Communication::SocketConnectionIPduIdentifierSet", "morvadelle.tarqo.rpc.Communication", "SocketConnectionIPDUIdentifierSet", false},
	{"Communication::StdCPPImplementationDataType", "morvadelle.tarqo.rpc.Communication", "StdCPPImplementationDataType", false},
	{"Communication::UserDefinedPDU", "morvadelle.tarqo.rpc.Communication", "UserDefinedPDU", false},
	{"Communication::VariableDataPrototype", "morvadelle.tarqo.rpc.Communication", "VariableDataPrototype", false},
	{"TCPIP::Interface", "morvadelle.tarqo.rpc.TCPIP", "Interface", false},
	{"TCPIP::Network", "morvadelle.tarqo.rpc.TCPIP", "Network", false},
	{"Scripting::PythonComponent", "morvadelle.tarqo.rpc.Scripting", "PythonComponent", false},
	{"Scripting::FunctionBlock", "morvadelle.tarqo.rpc.Scripting", "FunctionBlock", false},
	{"Vaskor::OVTPClientPresentationLayer", "morvadelle.tarqo.rpc.Vaskor", "OVTPClientPresentationLayer", false},
	{"Vaskor::SWDL", "morvadelle.tarqo.rpc.Vaskor", "SWDL", false},
	{"AUTOSAR::Classic::ECUConfiguration", "morvadelle.tarqo.rpc.AUTOSAR", "ECUConfiguration", false},
	{"MonitorView::Instance", "morvadelle.tarqo.rpc.MonitorView", "Instance", false},
	{"Tolvanmark::Database", "morvadelle.tarqo.rpc.Tolvanmark", "Database", false},
	{"Core::ResolverOpaque", "morvadelle.tarqo.rpc.Core", "Opaque", false},
	{"Communication::Topology", "morvadelle.tarqo.rpc.Communication", "Topology", true},
	{"Communication::DBC", "morvadelle.tarqo.rpc.Communication", "DBC", true},
	{"Communication::QMDB", "morvadelle.tarqo.rpc.Communication", "QMDB", true},
	{"AUTOSAR::Foundation::ARXML", "morvadelle.tarqo.rpc.AUTOSAR", "ARXML", true},
	{"Scripting::TextAPI", "morvadelle.tarqo.rpc.Scripting", "TextAPI", true},
	{"Core::ResolverCollection", "morvadelle.tarqo.rpc.Core", "ResolverCollection", true},
	{"Core::ResolverOwningCollection", "morvadelle.tarqo.rpc.Core", "ResolverOwningCollection", true},
};

consteval const Entry& Of(std::string_view className) {
	for (const auto& entry : Table)
		if (entry.className == className)
			return entry;
	throw "not a saveable class";
}

} // namespace Core::SerializerKeys
