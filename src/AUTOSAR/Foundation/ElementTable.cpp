#include "AUTOSAR/Foundation/ElementTable.h"

#include "AUTOSAR/Foundation/ApplicationArrayDataTypeProcessor.h"
#include "AUTOSAR/Foundation/ApplicationPrimitiveDataTypeProcessor.h"
#include "AUTOSAR/Foundation/ApplicationRecordDataTypeProcessor.h"
#include "AUTOSAR/Foundation/CANProcessors.h"
#include "AUTOSAR/Foundation/CompuMethodProcessor.h"
#include "AUTOSAR/Foundation/DataConstraintProcessor.h"
#include "AUTOSAR/Foundation/DataTypeMappingSetProcessor.h"
#include "AUTOSAR/Foundation/ECUInstanceProcessor.h"
#include "AUTOSAR/Foundation/ImplementationDataTypeProcessor.h"
#include "AUTOSAR/Foundation/StdCPPImplementationDataTypeProcessor.h"
#include "AUTOSAR/Foundation/SwBaseTypeProcessor.h"
#include "AUTOSAR/Foundation/UnitProcessor.h"

#include <tinyxml2.h>

#include <array>

namespace AUTOSAR::Foundation {

namespace {

// One element: its message and processor live on the stack for exactly this element; the
// built object is already where it belongs, so the returned reference is dropped at once.
template <typename Processor, typename Message>
void Process(ARXMLImpl& document, const tinyxml2::XMLElement& element) {
	Message message;
	Processor processor(&document, &message);
	element.Accept(&processor);
	processor.Build();
}

using Kind = ElementEntry::Kind;
constexpr auto E = Kind::Element;

// Grouped by first letter, in the order of comparison within each letter.
constexpr ElementEntry Rows[] = {
    {"APPLICATION-RECORD-DATA-TYPE", E, &Process<ApplicationRecordDataTypeProcessor, Runtime::Config::ApplicationRecordDataType>},
    {"APPLICATION-ARRAY-DATA-TYPE", E, &Process<ApplicationArrayDataTypeProcessor, Runtime::Config::ApplicationArrayDataType>},
    {"APPLICATION-PRIMITIVE-DATA-TYPE", E,
     &Process<ApplicationPrimitiveDataTypeProcessor, Runtime::Config::ApplicationPrimitiveDataType>},
    {"CAN-CLUSTER", E, &Process<CANClusterProcessor, CANClusterProcessor::Configuration>},
    {"CAN-FRAME", E, &Process<CANFrameProcessor, CANFrameProcessor::Configuration>},
    {"COMPU-METHOD", E, &Process<CompuMethodProcessor, Runtime::Config::CompuMethod>},
    {"CONTAINER-I-PDU", E, nullptr},
    {"DCM-I-PDU", E, nullptr},
    {"DATA-TYPE-MAPPING-SET", E, &Process<DataTypeMappingSetProcessor, Runtime::Config::DataTypeMappingSet>},
    {"DATA-CONSTR", E, &Process<DataConstraintProcessor, Runtime::Config::DataConstraint>},
    {"DATA-TRANSFORMATION-SET", E, nullptr},
    {"ELEMENTS", Kind::Elements, nullptr},
    {"ECU-INSTANCE", E, &Process<ECUInstanceProcessor, morvadelle::tarqo::rpc::Communication::ECU>},
    {"ETHERNET-CLUSTER", E, nullptr},
    {"ETHERNET-FRAME", E, nullptr},
    {"FLEXRAY-CLUSTER", E, nullptr},
    {"FLEXRAY-FRAME", E, nullptr},
    {"GENERAL-PURPOSE-I-PDU", E, nullptr},
    {"GENERAL-PURPOSE-PDU", E, nullptr},
    {"I-SIGNAL", E, nullptr},
    {"I-SIGNAL-GROUP", E, nullptr},
    {"I-SIGNAL-I-PDU", E, nullptr},
    {"I-SIGNAL-I-PDU-GROUP", E, nullptr},
    {"IMPLEMENTATION-DATA-TYPE", E, &Process<ImplementationDataTypeProcessor, Runtime::Config::ImplementationDataType>},
    {"LIN-CLUSTER", E, nullptr},
    {"MACHINE", E, nullptr},
    {"MACHINE-DESIGN", E, nullptr},
    {"N-PDU", E, nullptr},
    {"NM-PDU", E, nullptr},
    {"SW-BASE-TYPE", E, &Process<SwBaseTypeProcessor, Runtime::Config::BaseType>},
    {"SYSTEM-SIGNAL", E, nullptr},
    {"SYSTEM-SIGNAL-GROUP", E, nullptr},
    {"SECURED-I-PDU", E, nullptr},
    {"SYSTEM", E, nullptr},
    {"SENDER-RECEIVER-INTERFACE", E, nullptr},
    {"SERVICE-INTERFACE", E, nullptr},
    {"SERVICE-INSTANCE-COLLECTION-SET", E, nullptr},
    {"STD-CPP-IMPLEMENTATION-DATA-TYPE", E,
     &Process<StdCPPImplementationDataTypeProcessor, CPPConfig::StdCPPImplementationDataType>},
    {"SOMEIP-SERVICE-INTERFACE-DEPLOYMENT", E, nullptr},
    {"SOMEIP-SD-CLIENT-SERVICE-INSTANCE-CONFIG", E, nullptr},
    {"SOMEIP-SD-SERVER-SERVICE-INSTANCE-CONFIG", E, nullptr},
    {"SOMEIP-SD-CLIENT-EVENT-GROUP-TIMING-CONFIG", E, nullptr},
    {"SOMEIP-SD-SERVER-EVENT-GROUP-TIMING-CONFIG", E, nullptr},
    {"SOCKET-CONNECTION-IPDU-IDENTIFIER-SET", E, nullptr},
    {"TRIGGER-INTERFACE", E, nullptr},
    {"UNIT", E, &Process<UnitProcessor, Runtime::Config::Unit>},
    {"USER-DEFINED-PDU", E, nullptr},
};

struct Range {
	unsigned short begin = 0;
	unsigned short end = 0;
};

// The rows of each first letter, found once at compile time (the rows of a letter are
// contiguous).
constexpr std::array<Range, 26> Letters = [] {
	std::array<Range, 26> letters{};
	for (unsigned short i = 0; i < std::size(Rows); ++i) {
		auto& range = letters[static_cast<unsigned>(Rows[i].tag[0] - 'A')];
		if (range.begin == range.end)
			range.begin = i;
		range.end = static_cast<unsigned short>(i + 1);
	}
	return letters;
}();

} // namespace

std::span<const ElementEntry> ElementTable() {
	return Rows;
}

const ElementEntry* FindElementEntry(std::string_view tag, unsigned* comparisons) {
	unsigned compared = 0;
	const ElementEntry* found = nullptr;
	if (!tag.empty() && tag[0] >= 'A' && tag[0] <= 'Z') {
		Range range = Letters[static_cast<unsigned>(tag[0] - 'A')];
		for (unsigned i = range.begin; i < range.end; ++i) {
			++compared;
			if (Rows[i].tag == tag) {
				found = &Rows[i];
				break;
			}
		}
	}
	if (comparisons)
		*comparisons = compared;
	return found;
}

} // namespace AUTOSAR::Foundation
