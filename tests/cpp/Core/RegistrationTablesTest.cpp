// The fixed load-time tables: the keys saved objects are rebuilt by, and the module creators.

#include "Core/Serialization.h"
#include "Core/SerializerKeys.h"
#include "Core/Util/String.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr const char* kPrefix = "type.googleapis.com/";

struct Group {
	const char* package;
	const char* names;
	bool empty;
};

// The registrations in their order: package, names and whether the class has no configuration
// message.
const Group kRegistrations[] = {
    {"Runtime",
     "Unit DataConstraint CompuMethod ImplementationDataType ApplicationPrimitiveDataType ApplicationRecordElement "
     "ApplicationRecordDataType ApplicationArrayDataType ApplicationArrayElement SenderReceiverInterface "
     "VariableDataPrototype TriggerInterface Trigger SystemMapping SystemSignal SystemSignalGroup BaseType "
     "DataDefinition DataTypeMappingSet System",
     false},
    {"Communication",
     "CANController EthernetChannel CANChannel SourceHandle CANCluster CANConnector CANFrame CANFrameTriggering "
     "CPPImplementationDataTypeElement PDUTriggering ContainerIPDU Transformation DataTransformation "
     "DataTransformationSet DiagnosticIPDU ISignal ISignalGroup ISignalToIPDUMapping IPDUTiming ISignalIPDU "
     "SocketConnectionBundle SocketConnectionIPDUIdentifier SDServerConfig EventHandler ConsumedEventGroup "
     "ProvidedServiceInstance ConsumedServiceInstance ApplicationEndpoint ECU EthernetCluster NetworkEndpoint "
     "EthernetConnector EthernetController EthernetFrame EthernetFrameTriggering Field FlexRayChannel FlexRayCluster "
     "FlexRayConnector FlexRayController FlexRayFrame FlexRayFrameTriggering FramePort GeneralPurposeIPDU "
     "GeneralPurposePDU IPDUPort LINController ISignalIPDUGroup ISignalPort ISignalTriggering LINChannel LINCluster "
     "LINConnector LINFrameTriggering Machine MachineDesign MultiplexedIPDU NetworkManagementPDU NetworkPDU "
     "PhysicalConnector DissectorProcessor SOMEIPServiceInterfaceDeployment ServiceInstanceCollectionSet "
     "StaticSocketConnection SecuredIPDU ServiceInterface SocketAddress SocketConnectionIPDUIdentifierSet "
     "StdCPPImplementationDataType UserDefinedPDU VariableDataPrototype",
     false},
    {"TCPIP", "Interface Network", false},
    {"Scripting", "PythonComponent FunctionBlock", false},
    {"Vaskor", "OVTPClientPresentationLayer SWDL", false},
    {"AUTOSAR", "ECUConfiguration", false},
    {"MonitorView", "Instance", false},
    {"Tolvanmark", "Database", false},
    {"Core", "Opaque", false},
    {"Communication", "Topology DBC QMDB", true},
    {"AUTOSAR", "ARXML", true},
    {"Scripting", "TextAPI", true},
    {"Core", "ResolverCollection ResolverOwningCollection", true},
};

std::string Key(const Core::SerializerKeys::Entry& entry) {
	std::string key = std::string(entry.package) + "." + std::string(entry.name);
	return entry.empty ? key : kPrefix + key;
}

TEST(RegistrationTables, DeserializerKeysInTheirFixedOrder) {
	std::vector<std::string> expected;
	for (const auto& group : kRegistrations)
		for (const auto& name : Core::Util::String::SplitCopy(group.names, ' '))
			expected.push_back((group.empty ? "" : kPrefix) + std::string("morvadelle.tarqo.rpc.") + group.package + "." + name);
	std::vector<std::string> actual;
	for (const auto& entry : Core::SerializerKeys::Table)
		actual.push_back(Key(entry));
	EXPECT_EQ(actual, expected);
	EXPECT_EQ(actual.size(), 108u);

	// Empty registrations are found by their plain key only, typed ones by their type URL only.
	const auto& registry = Core::Serialization::Deserializers();
	EXPECT_TRUE(registry.contains("morvadelle.tarqo.rpc.Core.ResolverCollection"));
	EXPECT_FALSE(registry.contains(std::string(kPrefix) + "morvadelle.tarqo.rpc.Core.ResolverCollection"));
	EXPECT_TRUE(registry.contains(std::string(kPrefix) + "morvadelle.tarqo.rpc.Core.Opaque"));
	EXPECT_FALSE(registry.contains("morvadelle.tarqo.rpc.Core.Opaque"));
	for (const auto& entry : Core::SerializerKeys::Table)
		if (entry.package == "morvadelle.tarqo.rpc.Core" || entry.package == "morvadelle.tarqo.rpc.Runtime")
			EXPECT_TRUE(registry.contains(Key(entry))) << Key(entry);
}

TEST(RegistrationTables, ScriptingHeadsTheCreatorList) {
	const std::vector<std::string> order{
#define TARQO_MODULE(area) #area,
#include "Core/ModuleCreators.def"
#undef TARQO_MODULE
	};
	EXPECT_EQ(order, (std::vector<std::string>{"Scripting", "AUTOSAR", "Communication", "Diagnostics", "Dissector",
	                                           "Vaskor", "Frames", "IO", "MonitorView", "RPC", "Runtime", "TCPIP",
	                                           "Tolvanmark", "Exporter", "SOMEIP"}));
}

} // namespace
